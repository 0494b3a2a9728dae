// The sound module's entry point: the outputs.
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
};

} // namespace

extern "C" __attribute__((visibility("default"))) const SoundLibrary *tonavelle_sound_library()
{
    // Built at the first call and kept until the process ends, so repeated calls return the same
    // object. The caller must not delete it: the base's protected destructor refuses that at
    // compile time.
    static const Library library;
    return &library;
}
