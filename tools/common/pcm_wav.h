#pragma once

#include <QByteArray>

#include <vector>

// A canonical RIFF WAVE file of 16-bit PCM, interleaved when there are several
// channels: what the build writes the recordings as, and what tests build
// their fixtures from.
inline QByteArray pcm16_wav(const std::vector<qint16> &samples, int rate = 44100, int channels = 1)
{
    QByteArray b;
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](quint16 v) {
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
    };
    const quint32 data_size = quint32(samples.size() * 2);
    b.append("RIFF");
    u32(36 + data_size);
    b.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(quint16(channels));
    u32(quint32(rate));
    u32(quint32(rate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    b.append("data");
    u32(data_size);
    for (qint16 s : samples)
        u16(quint16(s));
    return b;
}
