#include "media/bmp.h"

#include "media/error.h"

#include <QBuffer>
#include <QImageReader>
#include <QString>

#include <cstdlib>

namespace {

constexpr int file_header_size = 14;
constexpr int info_size_field = 4;
constexpr quint32 bi_rgb = 0;
constexpr quint32 bi_bitfields = 3;

quint32 read_u32(const QByteArray &bytes, int at)
{
    auto b = [&](int i) { return quint32(quint8(bytes[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

} // namespace

std::shared_ptr<const Picture> read_bmp(QByteArray bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    const QString stream_read = QStringLiteral("Erreur de lecture du flux");
    if (bytes.size() < file_header_size)
        throw MediaError(stream_read);
    if (!bytes.startsWith("BM"))
        throw MediaError(QStringLiteral("Image bitmap incorrecte"));
    // The header promises where the pixels start; a file that ends before
    // its info header or its pixel offset was cut short.
    if (bytes.size() < file_header_size + info_size_field)
        throw MediaError(stream_read);
    const quint32 info_size = read_u32(bytes, file_header_size);
    const quint32 pixel_offset = read_u32(bytes, 10);
    if (quint64(bytes.size()) < quint64(file_header_size) + info_size || quint64(bytes.size()) < pixel_offset)
        throw MediaError(stream_read);

    // A header may claim any size: refuse what no window could show before Qt
    // allocates for it.
    qint64 width = 0, height = 0;
    if (info_size == 12) { // the old core header: 16-bit sizes
        width = quint16(read_u32(bytes, 18));
        height = quint16(read_u32(bytes, 20));
    } else if (info_size >= 40 && bytes.size() >= 26) {
        width = qint32(read_u32(bytes, 18));
        height = qint32(read_u32(bytes, 22));
    }
    if (width <= 0 || height == 0 || width * std::abs(height) > largest_picture_pixels)
        throw MediaError(QStringLiteral("Image bitmap incorrecte"));
    // Uncompressed rows have a known length: a file that ends before its last
    // row was cut short, as a stream that cannot give what it promised.
    if (info_size >= 40 && bytes.size() >= 34) {
        const quint32 bits = read_u32(bytes, 28) & 0xFFFF;
        const quint32 compression = read_u32(bytes, 30);
        const qint64 row = (width * bits + 31) / 32 * 4;
        if ((compression == bi_rgb || compression == bi_bitfields) && bits > 0
            && qint64(pixel_offset) + row * std::abs(height) > bytes.size())
            throw MediaError(stream_read);
    }

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    QImage image;
    if (!reader.read(&image))
        throw MediaError(QStringLiteral("Image bitmap incorrecte"));
    return std::make_shared<DecodedPicture>(std::move(image));
}
