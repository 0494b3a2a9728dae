/*
 * Builds tiny 2x2 BMP files byte by byte and checks that read_bmp and decode give the right colour
 * in each corner. put16 and put32 write the little-endian header fields, bitmap() joins headers,
 * colour table and pixels, and the test runs one table of cases through the same four pixel
 * checks.
 */
#include "media/bmp.h"

#include <gtest/gtest.h>

#include <QColor>

namespace {

void put16(QByteArray &b, int v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray &b, qint64 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// A 2x2 bitmap file: headers, colour table (BGRA entries) and pixel bytes as given.
QByteArray bitmap(int bits, int compression, int height, const QByteArray &palette, const QByteArray &pixels)
{
    // Pixels start behind the 14-byte file header, the 40-byte info header and the colour table:
    // 70 for a table of four 4-byte entries.
    const int offset = 14 + 40 + int(palette.size());
    QByteArray b("BM");
    put32(b, offset + pixels.size());
    put32(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, 2);
    // A negative height marks rows stored top first; -2 is written in two's complement as FE FF FF
    // FF.
    put32(b, height);
    put16(b, 1);
    put16(b, bits);
    put32(b, compression);
    put32(b, pixels.size());
    put32(b, 2835);
    put32(b, 2835);
    put32(b, palette.size() / 4);
    put32(b, 0);
    return b + palette + pixels;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Red, green, blue, white, as colour table entries.
const QByteArray four_colours = bytes({0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0});

} // namespace

TEST(Bitmap, EveryDepthCompressionAndRowOrderDecodes)
{
    const QRgb R = qRgb(255, 0, 0), G = qRgb(0, 255, 0), B = qRgb(0, 0, 255), W = qRgb(255, 255, 255),
               K = qRgb(0, 0, 0);
    // With a positive height the first stored row is the bottom one, and uncompressed rows are
    // padded to 4 bytes. In "4 bits", 0x23 gives indices 2 and 3, blue and white, at the bottom,
    // and 0x01 gives red and green on top. In the RLE rows a pair is a count and a value, 0 0 ends
    // a line and 0 1 ends the bitmap.
    const struct {
        const char *name;
        QByteArray file;
        QRgb top_left, top_right, bottom_left, bottom_right;
        // clang-format off
    } cases[] = {
        {"1 bit", bitmap(1, 0, 2, bytes({0, 0, 0, 0, 255, 255, 255, 0}), bytes({0x40, 0, 0, 0, 0x80, 0, 0, 0})), W, K, K, W},
        {"4 bits", bitmap(4, 0, 2, four_colours, bytes({0x23, 0, 0, 0, 0x01, 0, 0, 0})), R, G, B, W},
        {"8 bits", bitmap(8, 0, 2, four_colours, bytes({2, 3, 0, 0, 0, 1, 0, 0})), R, G, B, W},
        {"4 bits RLE", bitmap(4, 2, 2, four_colours, bytes({2, 0x23, 0, 0, 2, 0x01, 0, 0, 0, 1})), R, G, B, W},
        {"8 bits RLE", bitmap(8, 1, 2, four_colours, bytes({1, 2, 1, 3, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1})), R, G, B, W},
        {"16 bits", bitmap(16, 0, 2, {}, bytes({0x1F, 0, 0xFF, 0x7F, 0, 0x7C, 0xE0, 0x03})), R, G, B, W},
        {"24 bits bottom-up", bitmap(24, 0, 2, {}, bytes({255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0})), R, G, B, W},
        {"24 bits top-down", bitmap(24, 0, -2, {}, bytes({0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0})), R, G, B, W},
        {"32 bits", bitmap(32, 0, 2, {}, bytes({255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0})), R, G, B, W},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = read_bmp(c.file);
        // Stops the test here, since picture is dereferenced on the next line.
        ASSERT_TRUE(picture);
        const QImage image = picture->decode().image;
        ASSERT_EQ(image.size(), QSize(2, 2));
        // 5-bit channels widen to 8 bits with a small loss.
        auto near = [](QRgb a, QRgb b) {
            // A 5-bit 31 shifted up to 8 bits is 248, 7 short of 255, so a difference below 8 must
            // pass.
            return std::abs(qRed(a) - qRed(b)) < 8 && std::abs(qGreen(a) - qGreen(b)) < 8
                   && std::abs(qBlue(a) - qBlue(b)) < 8;
        };
        EXPECT_PRED2(near, image.pixel(0, 0), c.top_left);
        EXPECT_PRED2(near, image.pixel(1, 0), c.top_right);
        EXPECT_PRED2(near, image.pixel(0, 1), c.bottom_left);
        EXPECT_PRED2(near, image.pixel(1, 1), c.bottom_right);
    }
}
