#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

// A RIFF WAVE file's sound as mono signed 16-bit samples at `rate` frames a
// second, whole to the last frame: PCM of 8, 16, 24 or 32 bits, IEEE float of
// 32 or 64, A-law, µ-law, IMA and Microsoft ADPCM, plain or extensible. Its
// channels are mixed down to their mean and other rates resampled. Nothing
// when the file is no such recording, or one too big to play.
std::optional<std::vector<std::int16_t>> decode_wav(const QByteArray &bytes, int rate);
