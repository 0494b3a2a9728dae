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

// The steady clock, in ns: the clock of every moment below.
std::int64_t now_ns();

// A graph cycle PipeWire skipped for one stream: the stream was not ready in
// time, and the sink played that cycle without it.
struct SkippedCycle {
    std::int64_t at_ns;  // steady clock
    std::size_t samples; // the cycle's length, at 44.1 kHz
};

// The clocks a PipeWire log may be stamped by, read at one moment: 0.3
// stamps by CLOCK_MONOTONIC_RAW ([I][02950.686043]), 1.x by the local time
// of day ([I][17:07:26.146702]).
struct LogClocks {
    std::int64_t steady_ns = 0, raw_ns = 0, time_of_day_ns = 0;
};
// The cycles a PipeWire log says it skipped for the streams of `client`
// (0.3: "(NAME-ID) client too slow! rate:QUANTUM/RATE"; 1.4: "(NAME-ID) xrun
// state:... status:awake"; the PulseAudio service's: "(NAME-ID) client missed
// N wakeups"), on the steady clock.
std::vector<SkippedCycle> skipped_cycles_in(const QString &log, const QString &client, const LogClocks &now);
// The drains the PulseAudio service's log says `client` asked for.
std::size_t drains_in(const QString &log, const QString &client);
// The corks (not the uncorks) the PulseAudio service's log says `client` asked for.
std::size_t corks_in(const QString &log, const QString &client);

class PrivateSoundServer {
public:
    explicit PrivateSoundServer(SoundServerKind kind = SoundServerKind::PulseAudio);
    ~PrivateSoundServer(); // each process stopped by its own PID
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    bool running() const { return why_not_.isEmpty(); }
    SoundServerKind kind() const { return kind_; }
    QString why_not() const { return why_not_; } // when it could not start
    // It could not start because a program it needs is not installed here,
    // not by a failure of the moment.
    bool not_installed() const { return not_installed_; }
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
    // The cycles PipeWire skipped so far for the streams of the client called
    // `client` (its application name), as its log tells them; none on PulseAudio.
    std::vector<SkippedCycle> skipped_cycles(const QString &client) const;
    // How many drains the client called `client` asked for so far, by its
    // PulseAudio service's log (the program asks one once a note is written
    // and running); none on PulseAudio.
    std::size_t drains_asked(const QString &client) const;
    // How many corks it asked for: each takes its stream out of PipeWire's graph.
    std::size_t corks_asked(const QString &client) const;
    // PipeWire's sinks are stereo, as a desktop's are, so that a second
    // client can play in one channel beside the player's note (see
    // BareClient); PulseAudio's, checked to the bit, are mono.
    int channels() const { return kind_ == SoundServerKind::PipeWire ? 2 : 1; }

    static constexpr const char *sink = "tonavelle_null";

private:
    QString service_log() const;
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
    bool not_installed_ = false;
};

// Records a sink's monitor from construction to destruction: 16-bit samples
// at 44.1 kHz, with the steady-clock time each block arrived. A stereo sink's
// left channel is the recording; its right less its left is what a client
// played in the right channel alone. The recording is passive, as a level
// meter on a desktop is: it neither keeps the sink awake (PipeWire lets the
// graph sleep) nor asks for a short period.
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
    std::vector<std::int16_t> right_only() const; // empty on a mono sink
    std::size_t size() const;
    // When sample i was taken by the sink, in steady-clock ns. PipeWire's
    // service gathers a fragment as the graph plays it: the time the fragment
    // arrived, less the samples after i in it, or, where a later fragment
    // arrived sooner than that by its count, by the later one. PulseAudio's null sink renders
    // a whole block ahead and hands it over at once: the time the block's
    // first fragment arrived, plus the samples before i in the block.
    std::int64_t arrival_ns(std::size_t i) const;
    // The first sample taken at or after the steady-clock time `ns` (size() when none is yet).
    std::size_t index_at(std::int64_t ns) const;
    // The first sample from `from` on that is not silent, or npos; waits up to ms.
    std::size_t wait_for_sound(std::size_t from, int ms) const;

    static constexpr std::size_t npos = std::size_t(-1);

private:
    static void context_changed(struct pa_context *context, void *self);
    static void stream_changed(struct pa_stream *stream, void *self);
    static void readable(struct pa_stream *stream, std::size_t bytes, void *self);

    mutable std::mutex mutex_;
    std::vector<std::int16_t> samples_, right_only_;
    std::vector<std::pair<std::size_t, std::int64_t>> blocks_; // end index, time read
    bool ok_ = false;
    bool rendered_ahead_ = false;
    int channels_ = 1;
    struct pa_threaded_mainloop *loop_ = nullptr;
    struct pa_context *context_ = nullptr;
    struct pa_stream *stream_ = nullptr;
};

// A bare client of the server's own API, of the program's design, written here
// on its own: one stream kept corked; a press corks it if a note still sounds,
// flushes it, writes the whole note and uncorks; the drain's reply is the
// note's end. What the server does to its notes is the server's, not the
// program's. On a stereo sink it plays in the right channel only, the left
// silent: beside the player's note on the same sink, both pass through the
// same cycles of the server and one recording of its monitor
// (MonitorRecording::right_only()).
class BareClient {
public:
    BareClient(const PrivateSoundServer &server, std::vector<std::int16_t> note, const char *sink = nullptr);
    ~BareClient();
    BareClient(const BareClient &) = delete;
    BareClient &operator=(const BareClient &) = delete;

    bool ready() const { return ready_; }
    void press();
    bool ended() const;
    // Presses and waits for the note's end; false when it never came.
    bool play_whole(int ms);

    static constexpr const char *name = "tonavelle-reference"; // its application name

private:
    static void signal(struct pa_context *context, void *loop);
    static void stream_signal(struct pa_stream *stream, void *loop);
    static void drained(struct pa_stream *stream, int success, void *self);

    std::vector<std::int16_t> note_;
    bool ready_ = false;
    bool ended_ = false;
    struct pa_threaded_mainloop *loop_ = nullptr;
    struct pa_context *context_ = nullptr;
    struct pa_stream *stream_ = nullptr;
    struct pa_operation *drain_ = nullptr;
};

// How a played sound arrived at the monitor.
struct Delivery {
    bool found = false;       // it arrived at all
    std::size_t gaps = 0;     // silences inserted inside it
    std::size_t inserted = 0; // samples of silence inserted, in all
    bool whole = false;       // silences aside, every sample arrived, in order, none changed or dropped
    std::size_t heard = 0, sent = 0, first_difference = 0; // what "whole" compared, for the report
    // Where the server resampled: where each fault began in the capture (a
    // silence inserted, a block that fits the note nowhere near), whether
    // the rest is the note once the faults are taken out, and the longest
    // silence.
    std::vector<std::size_t> faults;
    bool rejoined = false;
    std::size_t longest_silence = 0;
    // Samples of the note that never arrived.
    std::size_t lost() const { return sent > heard ? sent - heard : 0; }
};

// A resampler's filter may add or take this many samples at a note's ends.
constexpr std::size_t resampler_ends = 8;

// A note as the monitor heard it, with the moment (steady clock, ns) of each
// of its faults.
struct HeardNote {
    Delivery delivery;
    std::vector<std::int64_t> faults_ns;
};

// Whose a resampled note's faults are. PipeWire now and then skips a graph
// cycle on a busy machine: a silence or a run of lost samples, in every
// stream of the moment, or in one stream only when that stream was not ready
// in time (which PipeWire logs, not always, and not always for the stream
// that lost it). Its trouble comes in bursts of up to a second, through which
// each stream misses cycles of its own. A fault is the server's where it
// falls within `trouble_ns` of a cycle PipeWire logged skipping the player's
// stream, or of a fault the bare client's note met beside it on the same
// sink, or of a cycle logged skipping the bare client's stream
// (`skipped_beside`); and where no more was lost than the player's cycles, a
// cycle for each silence the log did not tell, and the bare client's loss
// and cycles and one more. Any other fault, or a note that is not itself once
// its faults are taken out, is the player's.
enum class Verdict { Whole, ServersFault, PlayersFault };
Verdict judge(const HeardNote &note, const HeardNote &reference, const std::vector<SkippedCycle> &skipped = {},
              const std::vector<SkippedCycle> &skipped_beside = {});
// The skipped cycles near the note's faults.
std::vector<SkippedCycle> cycles_near(const HeardNote &note, const std::vector<SkippedCycle> &skipped);
constexpr std::int64_t trouble_ns = 1'000'000'000;
// Around a silence the server inserted, the resamplers' filters ring: the
// samples there are neither zero nor the note's (36 seen for a 235-sample cycle).
constexpr std::size_t silence_edges = 64;
constexpr std::size_t one_cycle = 1024; // PipeWire's longest default quantum

// Compares the capture from `from` on with the sound played: sample for sample,
// or, where the server resampled it, block for block (a dropped, repeated or
// broken block fails; a fraction of a sample's delay does not).
Delivery delivery(const std::vector<std::int16_t> &capture, std::size_t from, const std::vector<std::int16_t> &played,
                  bool resampled = false);

// The moment of each of a delivery's faults, by the monitor's clock;
// `offset` is where the capture it was judged on began in the monitor's.
HeardNote heard_note(const Delivery &delivery, const MonitorRecording &monitor, std::size_t offset = 0);

// Where the played sound starts in the capture from `from` on (the sample that
// matches its first), though another sound runs up to it; npos when it is not there.
std::size_t start_of(const std::vector<std::int16_t> &capture, std::size_t from,
                     const std::vector<std::int16_t> &played, bool resampled = false);

// Where the played sound starts between `from` and `to` in the capture: where
// its head fits best (the sample that matches its first, unresampled); npos
// when it fits nowhere there.
std::size_t start_within(const std::vector<std::int16_t> &capture, std::size_t from, std::size_t to,
                         const std::vector<std::int16_t> &played, bool resampled);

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
