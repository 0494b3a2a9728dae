// The sound module's entry point: the outputs and the WAV decoder.
#include "media/wav.h"
#include "sound/output_format.h"
#include "sound/pulse_output.h"
#include "sound/sdl_output.h"
#include "sound/sound_library.h"

namespace {

class Library final : public SoundLibrary {
public:
    std::unique_ptr<SoundOutput> server_output(SoundOutput::Ended ended) const override
    {
        return std::make_unique<PulseOutput>(std::move(ended));
    }

    std::unique_ptr<SoundOutput> device_output(SoundOutput::Ended ended) const override
    {
        return std::make_unique<SdlOutput>(std::move(ended));
    }

    std::optional<std::vector<std::uint8_t>> decode_wav(const QByteArray &bytes) const override
    {
        SDL_AudioSpec device{};
        device.freq = output_format.rate;
        device.format = AUDIO_S16SYS;
        device.channels = Uint8(output_format.channels);
        return ::decode_wav(bytes, device);
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) const SoundLibrary *tonavelle_sound_library()
{
    static const Library library;
    return &library;
}
