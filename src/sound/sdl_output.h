#pragma once

#include "sound/sound_output.h"

#include <SDL.h>

// SDL's own device, for systems without a sound server (a bare ALSA card), or
// the driver SDL_AUDIODRIVER names. A play that cuts a note off starts on a
// device opened for it: SDL cannot flush a device, so the new note would wait
// behind the old one's tail. Between notes the open device holds only the
// silence a fresh one would hold too, so it takes the next note itself.
class SdlOutput : public SoundOutput {
public:
    explicit SdlOutput(Ended ended);
    ~SdlOutput() override;
    SdlOutput(const SdlOutput &) = delete;
    SdlOutput &operator=(const SdlOutput &) = delete;

    // Opens a device when none is open, or when the open one went away (a
    // card unplugged); a failed attempt starts the driver again next time.
    bool open() override;
    Start play(Samples samples, std::size_t from) override;
    bool stop() override;
    bool playing() const override;
    std::size_t position() const override;
    void quiet() override;
    void rest() override;
    // Ends SDL's audio thread; the next open or play opens a device again.
    void close() override;

    // Frames per period: less breaks notes up while other programs load the
    // machine.
    static constexpr int buffer_frames = 512;

private:
    class Lock;
    static void fill(void *self, Uint8 *stream, int length);
    bool open_device();
    void stop_subsystem();

    Ended ended_;
    SDL_AudioDeviceID id_ = 0;
    SDL_AudioSpec spec_{};
    bool subsystem_started_ = false;
    // Read by SDL's audio thread; changed under the device lock.
    Samples samples_;
    std::size_t position_ = 0;
    bool playing_ = false;
};
