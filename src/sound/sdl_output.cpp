#include "sound/sdl_output.h"

#include "sound/output_format.h"

#include <algorithm>
#include <cstring>
#include <utility>

class SdlOutput::Lock {
public:
    explicit Lock(SDL_AudioDeviceID id) : id_(id)
    {
        if (id_)
            SDL_LockAudioDevice(id_);
    }
    ~Lock()
    {
        if (id_)
            SDL_UnlockAudioDevice(id_);
    }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

private:
    SDL_AudioDeviceID id_;
};

SdlOutput::SdlOutput(Ended ended) : ended_(std::move(ended)) {}

SdlOutput::~SdlOutput()
{
    close();
    if (subsystem_started_)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlOutput::close()
{
    if (id_ != 0)
        SDL_CloseAudioDevice(std::exchange(id_, 0));
}

bool SdlOutput::open()
{
    if (id_ != 0 && SDL_GetAudioDeviceStatus(id_) != SDL_AUDIO_STOPPED)
        return true;
    close();
    if (open_device())
        return true;
    stop_subsystem();
    return false;
}

// The old device closes once the new one plays: closing waits for SDL's thread
// to drain, and the note need not wait for it.
SoundOutput::Start SdlOutput::play(Samples samples, std::size_t from)
{
    Start start;
    if (id_ != 0 && SDL_GetAudioDeviceStatus(id_) != SDL_AUDIO_STOPPED) {
        // Between notes: no second stream, which a card that takes one at a
        // time refuses, and no close on this thread.
        bool idle = false;
        {
            Lock lock(id_);
            if (!playing_) {
                samples_ = std::move(samples);
                position_ = std::min(from, samples_->size());
                playing_ = idle = true;
            }
        }
        if (idle) {
            SDL_PauseAudioDevice(id_, 0);
            start.started = true;
            return start;
        }
    }
    SDL_AudioDeviceID old = std::exchange(id_, 0);
    if (old != 0) {
        Lock lock(old);
        start.superseded = std::exchange(playing_, false);
    }
    if (old != 0)
        SDL_PauseAudioDevice(old, 1); // its callback no longer runs
    bool opened = open_device();
    if (!opened && old != 0) {
        // A device that takes one stream at a time (a bare sound card).
        SDL_CloseAudioDevice(std::exchange(old, 0));
        opened = open_device();
    }
    if (!opened) {
        stop_subsystem();
        return start;
    }
    {
        Lock lock(id_);
        samples_ = std::move(samples);
        position_ = std::min(from, samples_->size());
        playing_ = true;
    }
    SDL_PauseAudioDevice(id_, 0);
    if (old != 0)
        SDL_CloseAudioDevice(old);
    start.started = true;
    return start;
}

bool SdlOutput::stop()
{
    Lock lock(id_);
    return std::exchange(playing_, false);
}

bool SdlOutput::playing() const
{
    Lock lock(id_);
    return playing_;
}

std::size_t SdlOutput::position() const
{
    Lock lock(id_);
    return position_;
}

// A paused device still runs SDL's audio thread, and a closed one costs nothing.
void SdlOutput::quiet()
{
    if (id_ != 0 && !playing())
        SDL_PauseAudioDevice(id_, 1);
}

void SdlOutput::rest()
{
    if (!playing())
        close();
}

void SdlOutput::fill(void *userdata, Uint8 *stream, int length)
{
    auto &self = *static_cast<SdlOutput *>(userdata);
    std::size_t copied = 0;
    if (self.playing_) {
        const auto &samples = *self.samples_;
        copied = std::min(std::size_t(length), samples.size() - self.position_);
        if (copied > 0) // an empty recording has no samples to copy from
            std::memcpy(stream, samples.data() + self.position_, copied);
        self.position_ += copied;
        if (self.position_ == samples.size()) {
            self.playing_ = false;
            self.ended_(true);
        }
    }
    std::memset(stream + copied, self.spec_.silence, std::size_t(length) - copied);
}

bool SdlOutput::open_device()
{
    if (!subsystem_started_) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        subsystem_started_ = true;
    }
    static_assert(output_format.sample_bytes == 2, "the device takes signed 16-bit samples");
    SDL_AudioSpec want{};
    want.freq = output_format.rate;
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(output_format.channels);
    want.samples = Uint16(buffer_frames);
    want.callback = &SdlOutput::fill;
    want.userdata = this;
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &spec_, 0);
    return id_ != 0;
}

// After a failed open: the next attempt starts the driver again, which finds a
// card or server that has appeared since.
void SdlOutput::stop_subsystem()
{
    if (subsystem_started_)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_started_ = false;
}
