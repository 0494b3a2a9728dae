#pragma once

#include <SDL.h>

// The one format every output takes: the recordings' own, 44.1 kHz 16-bit
// mono. Files in other formats are converted to it once, when they open.
inline SDL_AudioSpec output_spec()
{
    SDL_AudioSpec spec{};
    spec.freq = 44100;
    spec.format = AUDIO_S16SYS;
    spec.channels = 1;
    return spec;
}
