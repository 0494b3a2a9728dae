#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The most pixels a picture may have: far more than any window shows, and a
// decoded picture of 64 MB at most.
inline constexpr qint64 largest_picture_pixels = qint64(4096) * 4096;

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
