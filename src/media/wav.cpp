#include "media/wav.h"

#include <algorithm>

namespace {

// Silence fed behind a sound so the resampler gives back all of it.
constexpr int resampler_tail_frames = 2048;

} // namespace

std::optional<std::vector<Uint8>> decode_wav(const QByteArray &bytes, const SDL_AudioSpec &device)
{
    SDL_AudioSpec spec{};
    Uint8 *raw = nullptr;
    Uint32 length = 0;
    SDL_RWops *source = SDL_RWFromConstMem(bytes.constData(), int(bytes.size()));
    if (!source || !SDL_LoadWAV_RW(source, 1, &spec, &raw, &length))
        return std::nullopt;
    std::vector<Uint8> out;
    if (spec.format == device.format && spec.channels == device.channels && spec.freq == device.freq) {
        out.assign(raw, raw + length);
    } else {
        SDL_AudioStream *stream = SDL_NewAudioStream(spec.format, spec.channels, spec.freq,
                                                     device.format, device.channels, device.freq);
        // The resampler holds back its last input frames even when flushed: feed it
        // silence behind the sound, then keep the converted sound's own length.
        const int in_frame = SDL_AUDIO_BITSIZE(spec.format) / 8 * spec.channels;
        const int out_frame = SDL_AUDIO_BITSIZE(device.format) / 8 * device.channels;
        const qint64 frames = in_frame > 0 ? length / in_frame : 0;
        const qint64 wanted = (frames * device.freq + spec.freq / 2) / std::max(spec.freq, 1);
        const std::vector<Uint8> tail(std::size_t(in_frame) * resampler_tail_frames, spec.silence);
        const bool ok = stream && SDL_AudioStreamPut(stream, raw, int(length)) == 0
                        && SDL_AudioStreamPut(stream, tail.data(), int(tail.size())) == 0
                        && SDL_AudioStreamFlush(stream) == 0;
        if (ok) {
            out.resize(std::size_t(SDL_AudioStreamAvailable(stream)));
            const int got = SDL_AudioStreamGet(stream, out.data(), int(out.size()));
            out.resize(std::min(std::size_t(std::max(got, 0)), std::size_t(wanted * out_frame)));
        }
        if (stream)
            SDL_FreeAudioStream(stream);
        if (!ok) {
            SDL_FreeWAV(raw);
            return std::nullopt;
        }
    }
    SDL_FreeWAV(raw);
    return out;
}

