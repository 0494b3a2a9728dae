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

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

enum class SoundServerKind { PulseAudio, PipeWire };

class PrivateSoundServer {
public:
    explicit PrivateSoundServer(SoundServerKind kind = SoundServerKind::PulseAudio);
    ~PrivateSoundServer(); // each process stopped by its own PID
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    bool running() const { return why_not_.isEmpty(); }
    QString why_not() const { return why_not_; } // when it could not start
    QByteArray address() const { return address_; }
    QString name() const;
    // The server's own processes, to read their CPU time.
    std::vector<qint64> pids() const;
    // Sends this process's SDL and libpulse clients to this server.
    void use_in_this_process() const;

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

// Records the sink's monitor from construction to destruction: 16-bit mono
// samples at 44.1 kHz, with the steady-clock time each block was read.
class MonitorRecording {
public:
    // Reads in blocks of `block_samples`: the arrival times are that fine, and
    // the server runs at no more than that period. Timings need fine blocks;
    // wholeness is checked at a desktop's period (PulseAudio's default fragment,
    // PipeWire's default quantum), as a finer one would make the server harsher
    // than any desktop.
    static constexpr int timing_block = 128;
    static constexpr int desktop_block = 1024;
    explicit MonitorRecording(const PrivateSoundServer &server, int block_samples = timing_block);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording &) = delete;
    MonitorRecording &operator=(const MonitorRecording &) = delete;

    bool recording() const { return ok_; }
    std::vector<std::int16_t> samples() const;
    std::size_t size() const;
    // When sample i had reached the monitor at the latest, in steady-clock ns.
    std::int64_t arrival_ns(std::size_t i) const;
    // The first sample from `from` on that is not silent, or npos; waits up to ms.
    std::size_t wait_for_sound(std::size_t from, int ms) const;

    static constexpr std::size_t npos = std::size_t(-1);

private:
    void run(void *stream);

    mutable std::mutex mutex_;
    std::vector<std::int16_t> samples_;
    std::vector<std::pair<std::size_t, std::int64_t>> blocks_; // end index, time read
    std::atomic<bool> stop_{false};
    bool ok_ = false;
    std::size_t block_samples_;
    std::thread thread_;
};

// How a played sound arrived at the monitor.
struct Delivery {
    bool found = false;       // it arrived at all
    std::size_t gaps = 0;     // silences inserted inside it
    std::size_t inserted = 0; // samples of silence inserted, in all
    bool whole = false;       // silences aside, every sample arrived, in order, none changed or dropped
    std::size_t heard = 0, sent = 0, first_difference = 0; // what "whole" compared, for the report
};

// Compares the capture from `from` on with the sound played; `tolerance` is the
// largest change per sample the server's own conversion may make.
Delivery delivery(const std::vector<std::int16_t> &capture, std::size_t from, const std::vector<std::int16_t> &played,
                  int tolerance = 0);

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
