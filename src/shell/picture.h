#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// A picture whose pixels may be decoded only when first drawn.
class Picture {
public:
    struct Pixels {
        QImage image;
        QString failure; // empty when the whole picture decoded
    };

    virtual ~Picture() = default;
    virtual QSize size() const = 0;
    virtual Pixels decode() const = 0;
};

// A picture decoded in full when it was read.
class DecodedPicture final : public Picture {
public:
    explicit DecodedPicture(QImage image) : image_(std::move(image)) {}
    QSize size() const override { return image_.size(); }
    Pixels decode() const override { return {image_, {}}; }

private:
    QImage image_;
};
