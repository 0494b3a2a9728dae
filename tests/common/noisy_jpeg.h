#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// A 64x64 JPEG, red above and blue below, with noise so the scan is long.
inline QByteArray noisy_jpeg()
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

// The failure's text for libjpeg's message number (the error box adds the full stop).
inline QString jpeg_message(int code)
{
    return QString("Erreur JPEG #%1").arg(code);
}
