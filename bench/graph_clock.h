#pragma once

// PipeWire's own account of when a sound played, read with its native API
// rather than through its PulseAudio service: a libpulse monitor only learns
// when a fragment reached it, which can be a quantum after the graph played
// it, so a time back-dated from there errs by up to a quantum either way.

#include <QByteArray>
#include <QString>

#include <pipewire/pipewire.h>

#include <cstdint>
#include <mutex>
#include <vector>

// A connection of this process to a private PipeWire, with a thread of its own.
class PipeWireConnection {
public:
    // `runtime_dir` holds the server's socket (pipewire-0).
    explicit PipeWireConnection(const QString &runtime_dir, const char *name);
    ~PipeWireConnection();
    PipeWireConnection(const PipeWireConnection &) = delete;
    PipeWireConnection &operator=(const PipeWireConnection &) = delete;

    bool connected() const { return core_ != nullptr; }
    pw_thread_loop *loop() const { return loop_; }
    pw_core *core() const { return core_; }

private:
    pw_thread_loop *loop_ = nullptr;
    pw_context *context_ = nullptr;
    pw_core *core_ = nullptr;
};

// Records a sink's monitor passively (it neither wakes the sink nor asks for a
// quantum below the stock one), as 16-bit mono samples at the graph's rate, each buffer with the
// start of the graph cycle that carried it: the time the sink played its
// first frame, on the monotonic clock.
class GraphClockCapture {
public:
    GraphClockCapture(const QString &runtime_dir, const char *sink);
    ~GraphClockCapture();
    GraphClockCapture(const GraphClockCapture &) = delete;
    GraphClockCapture &operator=(const GraphClockCapture &) = delete;

    bool recording() const;
    std::size_t size() const;
    // The first sample from `from` on that is not silent, or npos; waits up to ms.
    std::size_t wait_for_sound(std::size_t from, int ms) const;
    // When the sink played sample i: its cycle's start plus its offset in the
    // cycle at the graph's rate; -1 when not recorded.
    std::int64_t played_ns(std::size_t i) const;
    // The length in frames of the cycle that carried sample i.
    std::uint32_t cycle_frames(std::size_t i) const;
    // Buffers that came several to one cycle, so not each with its own time,
    // and cycles whose rate was not the capture's: both make times unsure.
    int untimed_buffers() const;

    static constexpr std::size_t npos = std::size_t(-1);
    // The stock graph's rate: captured at it, nothing resamples (and delays)
    // what the sink played on its way to the capture.
    static constexpr std::uint32_t rate = 48000;

private:
    static void processed(void *self);
    static void state_changed(void *self, pw_stream_state old, pw_stream_state state, const char *error);

    struct Cycle {
        std::size_t end;    // index after its last sample
        std::int64_t nsec;  // the cycle's start
        std::uint32_t rate; // the graph's rate then
        std::uint32_t frames;
    };

    PipeWireConnection connection_;
    pw_stream *stream_ = nullptr;
    spa_hook listener_{};
    mutable std::mutex mutex_;
    std::vector<std::int16_t> samples_;
    std::vector<Cycle> cycles_;
    int untimed_ = 0;
    bool failed_ = false;
    bool linked_ = false;
};

// A client that keeps the graph running at a quantum, as a player of the
// desktop's own does: it plays silence into the sink until destroyed.
class GraphKeeper {
public:
    GraphKeeper(const QString &runtime_dir, const char *sink, int quantum);
    ~GraphKeeper();
    GraphKeeper(const GraphKeeper &) = delete;
    GraphKeeper &operator=(const GraphKeeper &) = delete;

    bool connected() const { return stream_ != nullptr; }

private:
    static void processed(void *self);

    PipeWireConnection connection_;
    std::uint32_t quantum_;
    pw_stream *stream_ = nullptr;
    spa_hook listener_{};
};

// The folder of the private server's sockets, from its PulseAudio address
// ("unix:DIR/pulse/native").
QString runtime_dir_of(const QByteArray &pulse_address);

// The sink's state as the server reports it (RUNNING, IDLE, SUSPENDED), asked
// with pactl: a check that shares nothing with the clients it checks.
QString sink_state(const QByteArray &pulse_address, const char *sink);
