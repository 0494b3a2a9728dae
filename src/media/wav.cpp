#include "media/wav.h"

#include <algorithm>

namespace {

// Silence fed behind a sound so the resampler gives back all of it.
constexpr int resampler_tail_frames = 2048;

// What a recording may be: telephone to studio rates, up to 7.1 channels, and
// at most about nine minutes once converted. Outside these the conversion's
// work and memory would have no bound.
constexpr int lowest_rate = 8000;
constexpr int highest_rate = 192000;
constexpr int most_channels = 8;
constexpr qint64 converted_cap = 48 << 20;

// The file with every chunk's length cut to the bytes the file holds: SDL
// allocates what a header claims before it reads, up to 4 GB. Nothing for what
// does not open as a RIFF WAVE file (SDL also takes a file that starts at its
// form type, and walks it from another place).
std::optional<QByteArray> with_chunks_cut_to_the_file(const QByteArray &bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    auto u32 = [&](qsizetype at) {
        return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16
               | quint32(quint8(bytes[at + 3])) << 24;
    };
    QByteArray cut = bytes;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const quint32 length = u32(at + 4);
        const qint64 held = bytes.size() - (at + 8);
        if (qint64(length) > held) {
            for (int i = 0; i < 4; ++i)
                cut[at + 4 + i] = char((quint64(held) >> (8 * i)) & 0xFF);
            break; // this chunk now ends the file
        }
        at += 8 + qint64(length) + (length & 1);
    }
    return cut;
}

} // namespace

std::optional<std::vector<Uint8>> decode_wav(const QByteArray &file, const SDL_AudioSpec &device)
{
    const std::optional<QByteArray> riff = with_chunks_cut_to_the_file(file);
    if (!riff)
        return std::nullopt;
    const QByteArray &bytes = *riff;
    SDL_AudioSpec spec{};
    Uint8 *raw = nullptr;
    Uint32 length = 0;
    SDL_RWops *source = SDL_RWFromConstMem(bytes.constData(), int(bytes.size()));
    if (!source || !SDL_LoadWAV_RW(source, 1, &spec, &raw, &length))
        return std::nullopt;
    const int in_frame = SDL_AUDIO_BITSIZE(spec.format) / 8 * spec.channels;
    const int out_frame = SDL_AUDIO_BITSIZE(device.format) / 8 * device.channels;
    const qint64 frames = in_frame > 0 ? length / in_frame : 0;
    const qint64 wanted = spec.freq > 0 ? (frames * device.freq + spec.freq / 2) / spec.freq : 0;
    if (spec.freq < lowest_rate || spec.freq > highest_rate || spec.channels < 1 || spec.channels > most_channels
        || in_frame <= 0 || wanted * out_frame > converted_cap) {
        SDL_FreeWAV(raw);
        return std::nullopt;
    }
    std::vector<Uint8> out;
    if (spec.format == device.format && spec.channels == device.channels && spec.freq == device.freq) {
        out.assign(raw, raw + length);
    } else {
        SDL_AudioStream *stream =
            SDL_NewAudioStream(spec.format, spec.channels, spec.freq, device.format, device.channels, device.freq);
        // The resampler holds back its last input frames even when flushed: feed it
        // silence behind the sound, then keep the converted sound's own length.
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
