/*
 * Draws SVG files into images and saves them, either as palette icons or as full-colour pictures.
 * Both writers start from the same transparent rendering and throw when saving fails; they differ
 * in how transparency is then reduced for the target.
 */
#include "pictures.h"

#include <QPainter>
#include <QSvgRenderer>

#include <stdexcept>

QImage render_svg(const QString &svg_path, QSize size)
{
    QSvgRenderer renderer(svg_path);
    if (!renderer.isValid())
        throw std::runtime_error("cannot read " + svg_path.toStdString());
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before the SVG is drawn over
    // it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QImage to_16_colours(const QImage &image)
{
    static const QRgb opaque[15] = {qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),   qRgb(0, 0, 128),
                                    qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192), qRgb(128, 128, 128),
                                    qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),   qRgb(0, 0, 255),
                                    qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    // Index 0 is the transparent entry, which shifts the opaque colours to 1 to 15.
    QList<QRgb> table{qRgba(0, 0, 0, 0)};
    table.append(QList<QRgb>(std::begin(opaque), std::end(opaque)));

    // Distances need unpremultiplied channels: pure red at alpha 128 would otherwise read as (128,
    // 0, 0) and match dark red instead of (255, 0, 0).
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(source.size(), QImage::Format_Indexed8);
    out.setColorTable(table);
    for (int y = 0; y < source.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        uchar *row = out.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            const QRgb p = in[x];
            if (qAlpha(p) < 128) {
                row[x] = 0;
                continue;
            }
            int best = 1;
            long best_distance = -1;
            // Starting at 1 keeps opaque pixels off the transparent entry. For (200, 30, 30), dark
            // red is 6984 away and bright red 4825, so index 9 wins; on a tie the lower index
            // stays.
            for (int i = 1; i < table.size(); ++i) {
                const long dr = qRed(p) - qRed(table[i]), dg = qGreen(p) - qGreen(table[i]),
                           db = qBlue(p) - qBlue(table[i]);
                const long d = dr * dr + dg * dg + db * db;
                if (best_distance < 0 || d < best_distance) {
                    best = i;
                    best_distance = d;
                }
            }
            row[x] = uchar(best);
        }
    }
    return out;
}

void write_icon(const QString &svg_path, const QString &png_path, int size)
{
    if (!to_16_colours(render_svg(svg_path, QSize(size, size))).save(png_path, "PNG"))
        throw std::runtime_error("cannot write " + png_path.toStdString());
}

void write_picture(const QString &svg_path, QSize size, const QString &out_path, const char *format)
{
    QImage image = render_svg(svg_path, size);
    // JPEG and BMP keep no transparency: flatten on black, as the artwork's ground is.
    if (qstrcmp(format, "PNG") != 0) {
        QImage flat(size, QImage::Format_RGB32);
        flat.fill(Qt::black);
        // The temporary painter ends with this statement, so painting on flat is finished before
        // it is assigned to image.
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    // For PNG Qt reads the quality as the inverse of compression: keep its default.
    const bool png = qstrcmp(format, "PNG") == 0;
    if (!image.save(out_path, format, png ? -1 : 92))
        throw std::runtime_error("cannot write " + out_path.toStdString());
}
