#include "shell/picture_control.h"
#include "media/jpeg.h"
#include "noisy_jpeg.h"
#include "support.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <jerror.h>

#include <QImage>
#include <QPalette>

namespace {

QImage quadrants(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 10, y * 10, 100));
    return image;
}

// A 10x10 control over a black ground, so what it leaves undrawn shows.
void on_black(PictureControl &control)
{
    control.resize(10, 10);
    control.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    control.setPalette(palette);
}

QImage shown(PictureControl &control)
{
    return control.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(PictureControl, DrawsAtNaturalSizeFromTheTopLeftClippedAndNothingWhenEmpty)
{
    PictureControl control;
    on_black(control);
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

// A picture made for two device pixels per point covers its size in points:
// on this screen of one, its 8x6 pixels fill 4x3 and nothing beyond.
TEST(PictureControl, APictureAtTwoPixelsPerPointCoversItsSizeInPoints)
{
    PictureControl control;
    on_black(control);

    QImage pixels(8, 6, QImage::Format_RGB32);
    pixels.fill(qRgb(200, 100, 50));
    control.set_picture(std::make_shared<PictureAtRatio>(std::make_shared<DecodedPicture>(pixels), 2.0));
    EXPECT_EQ(control.picture()->size(), QSize(4, 3));
    const QImage image = shown(control);
    EXPECT_EQ(image.pixel(3, 2), qRgb(200, 100, 50));
    EXPECT_EQ(image.pixel(4, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(0, 3), qRgb(0, 0, 0));
}

// A JPEG's pixels are decoded when first painted, and once: a picture that
// fails to decode reports it the first time only, and shows what decoded.
TEST(PictureControl, AJpegDecodesAtFirstPaintAndReportsAFailureOnce)
{
    const QByteArray good = noisy_jpeg();
    const struct {
        const char *name;
        QByteArray bytes;
        QStringList failures;
    } cases[] = {
        {"whole", good, {}},
        {"cut short", good.left(good.size() * 6 / 10), {with_full_stop(jpeg_message(JWRN_JPEG_EOF))}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FailureRecorder failures;
        PictureControl control;
        control.resize(64, 64);
        control.set_picture(read_jpeg(c.bytes));
        process_events_for(20);
        EXPECT_TRUE(failures.messages.isEmpty()); // nothing decoded before the paint
        shown(control);
        const QImage image = shown(control);
        process_events_for(20);
        EXPECT_EQ(failures.messages, c.failures);
        EXPECT_GT(qRed(image.pixel(5, 5)), 180);
    }
}

// Black and white columns drawn on a screen at 1.25, 1.5 and 2 device pixels per
// point: a whole ratio keeps only the two colours, a fractional one blends the
// edges instead of doubling some columns and not others.
TEST(PictureControl, PicturesAreScaledSmoothlyAtFractionalRatiosOnly)
{
    QImage stripes(10, 10, QImage::Format_RGB32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    PictureControl control;
    on_black(control);
    control.set_picture(std::make_shared<DecodedPicture>(stripes));
    const struct {
        double ratio;
        bool blended;
    } cases[] = {{1.25, true}, {1.5, true}, {2.0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ratio);
        QImage screen(QSize(10, 10) * c.ratio, QImage::Format_RGB32);
        screen.setDevicePixelRatio(c.ratio);
        screen.fill(Qt::red);
        control.render(&screen);
        int greys = 0;
        for (int x = 0; x < screen.width(); ++x) {
            const int level = qRed(screen.pixel(x, screen.height() / 2));
            greys += level > 20 && level < 235;
        }
        EXPECT_EQ(greys > 0, c.blended) << greys << " blended columns";
    }
}
