#pragma once

#include "sound/sound_output.h"

#include <memory>

// The sound code, with SDL and libpulse behind it, in a module of its own
// that the program loads when it first needs sound: the thirty-odd libraries
// those two bring need not hold up the program's start.
class SoundLibrary {
public:
    // The desktop's sound server's stream, not yet connected.
    virtual std::unique_ptr<SoundOutput> server_output(SoundOutput::Ended ended) const = 0;
    // SDL's own device, for a machine without a sound server.
    virtual std::unique_ptr<SoundOutput> device_output(SoundOutput::Ended ended) const = 0;

protected:
    ~SoundLibrary() = default;
};

// The module's file, from the program's folder (the build puts it there, or a
// link to its folder).
inline constexpr const char *sound_module_file = "modules/tonavelle-sound.so";
// Its one entry point.
extern "C" const SoundLibrary *tonavelle_sound_library();

// The module, loaded at the first call and kept; nullptr when it cannot be
// loaded (the reason went to the error output).
const SoundLibrary *sound_library();
