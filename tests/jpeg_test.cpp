/*
 * Checks what a user is told about a bad JPEG, from read_jpeg through to the painting of a
 * PictureControl. Header errors surface while read_jpeg runs, under run_guarded, and scan errors
 * once the control paints; a FailureRecorder collects both. The pictures are made in memory by
 * photo(), then cut or overwritten, and the expected texts are built from libjpeg's own message
 * codes.
 */
#include "media/jpeg.h"
#include "shell/picture_control.h"
#include "support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// A 64x64 picture, red above and blue below, with noise so the scan is long.
QByteArray photo()
{
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, y < 32 ? qRgb(220, (x * 37 + y * 11) % 40, 20) : qRgb(20, (x * 13) % 40, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

QString message(int code)
{
    return QString("Erreur JPEG #%1.").arg(code);
}

// Paints the control twice, then lets posted failures arrive.
QStringList failures_of_painting(PictureControl &control)
{
    // The recorder must exist before the first paint and outlive the event loop run, or a failure
    // posted by the paint would be missed.
    FailureRecorder failures;
    control.resize(64, 64);
    control.grab();
    // If a paint reported again what an earlier one had reported, this second one would add a
    // second message.
    control.grab();
    process_events_for(20);
    return failures.messages;
}

} // namespace

TEST(Jpeg, HeaderFailuresCarryLibjpegsMessageNumber)
{
    const QByteArray good = photo();
    const struct {
        const char *name;
        QByteArray bytes;
        int code;
    } cases[] = {
        {"empty", QByteArray(), JERR_INPUT_EMPTY},
        {"not a JPEG", QByteArray("GIF89a and more bytes than that"), JERR_NO_SOI},
        {"only the start marker", good.left(2), JERR_NO_IMAGE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FailureRecorder failures;
        run_guarded([&] { read_jpeg(c.bytes); });
        EXPECT_EQ(failures.messages, QStringList{message(c.code)});
    }
}

TEST(Jpeg, AGoodPictureDecodesAtFirstPaintWithoutFailure)
{
    const auto picture = read_jpeg(photo());
    EXPECT_EQ(picture->size(), QSize(64, 64));
    PictureControl control;
    control.set_picture(picture);
    EXPECT_TRUE(failures_of_painting(control).isEmpty());
    const QImage shown = control.grab().toImage();
    EXPECT_GT(qRed(shown.pixel(5, 5)), 180);
    EXPECT_GT(qBlue(shown.pixel(5, 60)), 180);
}

TEST(Jpeg, ACutScanIsReportedOnceAndKeepsWhatWasDecoded)
{
    const QByteArray good = photo();
    PictureControl control;
    // Six tenths of the file keep the header and part of the scan, so reading succeeds and the
    // failure waits for the paint.
    control.set_picture(read_jpeg(good.left(good.size() * 6 / 10)));
    EXPECT_EQ(failures_of_painting(control), QStringList{message(JWRN_JPEG_EOF)});
    const QImage shown = control.grab().toImage();
    EXPECT_GT(qRed(shown.pixel(5, 5)), 180); // the rows before the cut
}

TEST(Jpeg, ACorruptedScanIsReportedOnce)
{
    QByteArray bad = photo();
    // Forty bytes from the middle on become values from 0xF9 to 0xFF; 0xFF introduces a marker in
    // a JPEG stream.
    for (qsizetype i = bad.size() / 2; i < bad.size() / 2 + 40; ++i)
        bad[i] = char(0xFF - i % 7);
    PictureControl control;
    control.set_picture(read_jpeg(bad));
    const QStringList failures = failures_of_painting(control);
    // Just the number of messages and their prefix are checked, as the damage does not pin down
    // one libjpeg code.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith("Erreur JPEG #")) << failures[0].toStdString();
}
