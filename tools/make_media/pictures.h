#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The SVG drawn at the given size, on transparent.
QImage render_svg(const QString &svg_path, QSize size);

// The picture in 16 colours: transparency plus the 15 opaque colours of the
// classic palette, nearest colour per pixel, half-transparent pixels dropped.
QImage to_16_colours(const QImage &image);

// The SVG drawn at its own size into a picture file of the given format ("PNG", "JPG").
void write_picture(const QString &svg_path, QSize size, const QString &out_path, const char *format);

// The 16-colour window icon from its SVG source, 32x32 (64x64 for a screen of
// two device pixels per point).
void write_icon(const QString &svg_path, const QString &png_path, int size = 32);

// The sizes of the full-colour icons made beside it.
inline constexpr int icon_sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
