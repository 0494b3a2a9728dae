#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Where the player's samples go: a sound server's stream, or an SDL device
// where no server runs. Every call comes from the UI thread and returns without
// waiting on the sound server.
class SoundOutput {
public:
    using Samples = std::shared_ptr<const std::vector<std::uint8_t>>;
    // Runs once per play that reached its end (true) or was cut off by the
    // output itself (false: the server went away), on the output's own thread;
    // never for a play that stop() or the next play() ended.
    using Ended = std::function<void(bool whole)>;

    virtual ~SoundOutput() = default;

    // Whether a note can be played now; false when no device or server takes it.
    virtual bool open() = 0;
    struct Start {
        bool started = false;    // false when the device went away since the open
        bool superseded = false; // a play whose end was still to come was cut off
    };
    // Starts the samples from byte `from`, replacing whatever sounded.
    virtual Start play(Samples samples, std::size_t from) = 0;
    // Silences the output; true when a play was still to end (its Ended will
    // not run).
    virtual bool stop() = 0;
    virtual bool playing() const = 0;
    // How far the current samples have been handed on, in bytes.
    virtual std::size_t position() const = 0;
    // On the UI thread, after an end was told: what runs between notes may pause.
    virtual void quiet() {}
    // Nothing has played for a while: give back what costs while idle.
    virtual void rest() {}
    // A server's output starts connecting in the background, so the first
    // note finds it ready.
    virtual void connect() {}
    // A device's output gives the device back; the next open opens it again.
    virtual void close() {}
};
