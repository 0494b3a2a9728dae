/*
 * Renders a PictureControl into an image and checks single pixels of it. quadrants() makes
 * pictures whose colours encode their coordinates, and shown() grabs the control in the same pixel
 * format. One control goes through a small picture, an oversized one and none, so each step also
 * checks that nothing of the previous picture stays.
 */
#include "shell/picture_control.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>

namespace {

QImage quadrants(QSize size)
{
    // Coordinates must stay at 25 or below: 26 * 10 no longer fits a colour byte.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 10, y * 10, 100));
    return image;
}

QImage shown(PictureControl &control)
{
    return control.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(PictureControl, DrawsAtNaturalSizeFromTheTopLeftClippedAndNothingWhenEmpty)
{
    PictureControl control;
    control.resize(10, 10);
    control.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    control.setPalette(palette);
    // Differs from every picture pixel, whose blue is 100.
    const QRgb background = qRgb(0, 0, 0);

    control.set_picture(std::make_shared<DecodedPicture>(quadrants(QSize(4, 3))));
    QImage image = shown(control);
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 100));
    EXPECT_EQ(image.pixel(3, 2), qRgb(30, 20, 100)); // not stretched
    EXPECT_EQ(image.pixel(4, 0), background);
    EXPECT_EQ(image.pixel(0, 3), background);

    control.set_picture(std::make_shared<DecodedPicture>(quadrants(QSize(20, 20))));
    image = shown(control);
    EXPECT_EQ(image.size(), QSize(10, 10));
    EXPECT_EQ(image.pixel(9, 9), qRgb(90, 90, 100)); // clipped, not shrunk

    control.clear_picture();
    image = shown(control);
    EXPECT_EQ(image.pixel(0, 0), background);
    EXPECT_EQ(image.pixel(9, 9), background);
}
