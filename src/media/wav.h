#pragma once

#include <QByteArray>

#include <SDL.h>

#include <optional>
#include <vector>

// A WAV file's samples converted to the device's format, whole to the last frame;
// nothing when SDL cannot read the file as a WAV recording.
std::optional<std::vector<Uint8>> decode_wav(const QByteArray &bytes, const SDL_AudioSpec &device);
