#pragma once

// A private sound server, as a user's desktop runs one, for tests and benchmarks:
// its own runtime folder, one null sink at the recordings' format, nothing of
// the machine's own sound touched. Its monitor is recorded with the time each
// block of samples arrived, so what the user would hear can be compared with
// what was played, and when.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

enum class SoundServerKind { PulseAudio, PipeWire };

class PrivateSoundServer {
public:
    explicit PrivateSoundServer(SoundServerKind kind = SoundServerKind::PulseAudio);
    ~PrivateSoundServer(); // each process stopped by its own PID
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    bool running() const { return why_not_.isEmpty(); }
    SoundServerKind kind() const { return kind_; }
    QString why_not() const { return why_not_; } // when it could not start
    QByteArray address() const { return address_; }
    QString name() const;
    // The server's own processes, to read their CPU time.
    std::vector<qint64> pids() const;
    // Sends this process's libpulse clients to this server.
    void use_in_this_process() const;
    // A client of the server's own tools, run until the process is destroyed.
    std::unique_ptr<QProcess> start_client(const QString &program, const QStringList &arguments) const;
    // Another null sink at the recordings' format, as the first.
    bool add_sink(const QString &name) const;
    // pactl's command on this server (load-module, suspend-sink...); false when it failed.
    bool command(const QStringList &arguments) const;
    // Whether a note is resampled on its way to the monitor: PipeWire's stock
    // graph runs at 48 kHz, so a 44.1 kHz note and its monitor are converted;
    // PulseAudio's null sink takes the note as it is, to the bit.
    bool resampled() const { return kind_ == SoundServerKind::PipeWire; }

    static constexpr const char *sink = "tonavelle_null";

private:
    bool start(const QString &program, const QStringList &arguments);
    bool wait_for_server();
    void start_pulseaudio();
    void start_pipewire();

    SoundServerKind kind_;
    QTemporaryDir dir_;
    QProcessEnvironment environment_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    QByteArray address_;
    QString why_not_;
};

// Records a sink's monitor from construction to destruction: 16-bit mono
// samples at 44.1 kHz, with the steady-clock time each block arrived. The
// recording is passive, as a level meter on a desktop is: it neither keeps the
// sink awake (PipeWire lets the graph sleep) nor asks for a short period.
class MonitorRecording {
public:
    // A desktop's period (PulseAudio's default fragment, over PipeWire's
    // default quantum): a finer one would make the server harsher than any
    // desktop, and PipeWire's graph would run at it.
    static constexpr int desktop_block = 1024;
    explicit MonitorRecording(const PrivateSoundServer &server, const char *sink = PrivateSoundServer::sink);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording &) = delete;
    MonitorRecording &operator=(const MonitorRecording &) = delete;

    bool recording() const { return ok_; }
    std::vector<std::int16_t> samples() const;
    std::size_t size() const;
    // When sample i was taken by the sink, in steady-clock ns. PipeWire's
    // service gathers a fragment as the graph plays it: the time the fragment
    // arrived, less the samples after i in it. PulseAudio's null sink renders
    // a whole block ahead and hands it over at once: the time the block's
    // first fragment arrived, plus the samples before i in the block.
    std::int64_t arrival_ns(std::size_t i) const;
    // The first sample from `from` on that is not silent, or npos; waits up to ms.
    std::size_t wait_for_sound(std::size_t from, int ms) const;

    static constexpr std::size_t npos = std::size_t(-1);

private:
    static void context_changed(struct pa_context *context, void *self);
    static void stream_changed(struct pa_stream *stream, void *self);
    static void readable(struct pa_stream *stream, std::size_t bytes, void *self);

    mutable std::mutex mutex_;
    std::vector<std::int16_t> samples_;
    std::vector<std::pair<std::size_t, std::int64_t>> blocks_; // end index, time read
    bool ok_ = false;
    bool rendered_ahead_ = false;
    struct pa_threaded_mainloop *loop_ = nullptr;
    struct pa_context *context_ = nullptr;
    struct pa_stream *stream_ = nullptr;
};

// How a played sound arrived at the monitor.
struct Delivery {
    bool found = false;       // it arrived at all
    std::size_t gaps = 0;     // silences inserted inside it
    std::size_t inserted = 0; // samples of silence inserted, in all
    bool whole = false;       // silences aside, every sample arrived, in order, none changed or dropped
    std::size_t heard = 0, sent = 0, first_difference = 0; // what "whole" compared, for the report
};

// Compares the capture from `from` on with the sound played: sample for sample,
// or, where the server resampled it, block for block (a dropped, repeated or
// broken block fails; a fraction of a sample's delay does not).
Delivery delivery(const std::vector<std::int16_t> &capture, std::size_t from, const std::vector<std::int16_t> &played,
                  bool resampled = false);

// Where the played sound starts in the capture from `from` on (the sample that
// matches its first), though another sound runs up to it; npos when it is not there.
std::size_t start_of(const std::vector<std::int16_t> &capture, std::size_t from,
                     const std::vector<std::int16_t> &played, bool resampled = false);

// Busy processes, one per core, from construction to destruction.
class CpuLoad {
public:
    explicit CpuLoad(int processes);
    ~CpuLoad();
    CpuLoad(const CpuLoad &) = delete;
    CpuLoad &operator=(const CpuLoad &) = delete;

private:
    std::vector<qint64> pids_;
};
