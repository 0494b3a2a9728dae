#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>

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

// A picture drawn for a screen of several device pixels per point: its size is
// in points, and its pixels carry the ratio, so a painter draws it at that size
// and sharp.
class PictureAtRatio final : public Picture {
public:
    PictureAtRatio(std::shared_ptr<const Picture> pixels, qreal ratio) : pixels_(std::move(pixels)), ratio_(ratio) {}
    QSize size() const override { return (QSizeF(pixels_->size()) / ratio_).toSize(); }
    Pixels decode() const override
    {
        Pixels p = pixels_->decode();
        p.image.setDevicePixelRatio(ratio_);
        return p;
    }

private:
    std::shared_ptr<const Picture> pixels_;
    qreal ratio_;
};
