/*
 * Checks the JPEG reader without any user interface. read_jpeg parses the header and throws a
 * MediaError when that fails, while decode() reads the scan and returns its failure as text beside
 * the image, so that a damaged picture can still be shown in part. The damaged inputs are cut or
 * overwritten copies of noisy_jpeg().
 */
#include "media/jpeg.h"
#include "media/error.h"
#include "noisy_jpeg.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <jerror.h>

TEST(Jpeg, HeaderFailuresCarryLibjpegsMessageNumber)
{
    const QByteArray good = noisy_jpeg();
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
        // A header failure has to arrive as an exception; reaching the line after the call is
        // itself a test failure.
        try {
            read_jpeg(c.bytes);
            ADD_FAILURE() << "read without a failure";
        } catch (const MediaError &e) {
            EXPECT_EQ(e.message(), jpeg_message(c.code));
        }
    }
}

TEST(Jpeg, AGoodPictureReadsItsHeaderThenDecodesWhole)
{
    const auto picture = read_jpeg(noisy_jpeg());
    EXPECT_EQ(picture->size(), QSize(64, 64));
    const Picture::Pixels pixels = picture->decode();
    EXPECT_TRUE(pixels.failure.isEmpty()) << pixels.failure.toStdString();
    EXPECT_GT(qRed(pixels.image.pixel(5, 5)), 180);
    EXPECT_GT(qBlue(pixels.image.pixel(5, 60)), 180);
}

TEST(Jpeg, ACutScanFailsAndKeepsWhatWasDecoded)
{
    const QByteArray good = noisy_jpeg();
    // The cut at six tenths lies beyond the header, so read_jpeg returns a picture and the missing
    // end shows up in decode().
    const Picture::Pixels pixels = read_jpeg(good.left(good.size() * 6 / 10))->decode();
    EXPECT_EQ(pixels.failure, jpeg_message(JWRN_JPEG_EOF));
    // The image keeps its full size despite the cut, and pixels are read from it only once that is
    // certain.
    ASSERT_EQ(pixels.image.size(), QSize(64, 64));
    EXPECT_GT(qRed(pixels.image.pixel(5, 5)), 180); // the rows before the cut
}

TEST(Jpeg, ACorruptedScanFails)
{
    QByteArray bad = noisy_jpeg();
    // The overwritten bytes start at the middle of the file, past the header, so that read_jpeg
    // still succeeds and decode() meets the damage.
    for (qsizetype i = bad.size() / 2; i < bad.size() / 2 + 40; ++i)
        bad[i] = char(0xFF - i % 7);
    const QString failure = read_jpeg(bad)->decode().failure;
    EXPECT_TRUE(failure.startsWith("Erreur JPEG #")) << failure.toStdString();
}
