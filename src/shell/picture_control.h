#pragma once

#include "media/picture.h"

#include <QWidget>

#include <memory>
#include <optional>

// Shows its picture at natural size from the top-left corner, clipped; nothing
// when empty. In a layout drawn smaller, the picture is drawn smaller with it.
class PictureControl : public QWidget {
    Q_OBJECT

public:
    explicit PictureControl(QWidget *parent = nullptr);

    void set_picture(std::shared_ptr<const Picture> picture);
    void clear_picture() { set_picture(nullptr); }
    const Picture *picture() const { return picture_.get(); }
    bool has_picture() const { return picture_ != nullptr; }

    // A picture that opens something when clicked: a screen reader presents it
    // as a link it can activate. Others are presented as graphics.
    void set_link(bool link) { link_ = link; }
    bool is_link() const { return link_; }
    void activate() { emit clicked(); }

    // The picture drawn `factor` times its natural size.
    void set_scale(double factor);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::shared_ptr<const Picture> picture_;
    std::optional<QImage> pixels_; // decoded at the first paint, once
    bool link_ = false;
    double scale_ = 1;
};
