/*
 * Starts a private PulseAudio or PipeWire server in a temporary folder, records what its null sink
 * plays, and measures how faithfully the sound came through. The server's constructor builds an
 * environment, launches its processes with it and probes with pactl until the server answers; a
 * failed launch or probe leaves its reason in why_not_. A recording thread then reads the sink's
 * monitor into a sample buffer shared under a mutex, which the query methods search or copy. The
 * delivery comparison strips silences from recording and original before matching them, and
 * CpuLoad can keep processors busy meanwhile.
 */
#include "sound_server.h"

#include "support.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <pulse/simple.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {

// The sinks and the PipeWire clock spell this number out as 44100 in their own settings; change
// them together, or the server resamples and the recording no longer matches sample for sample.
constexpr int rate = 44100;
// The shortest run of exact zeros counted as silence: a gap the server inserts
// lasts a period or more, while a sounding note crosses zero in a sample or two.
constexpr std::size_t silence_run = 32;

// Arrival stamps and deadlines both use this steady clock, so a change of the system's time cannot
// disturb them. Compare stamps only with times from the same clock.
std::int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

PrivateSoundServer::PrivateSoundServer(SoundServerKind kind) : kind_(kind)
{
    if (!dir_.isValid()) {
        why_not_ = "no temporary folder";
        return;
    }
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Nothing of the user's own session: no bus, no home, no configuration.
    environment_ = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "PULSE_SINK", "PIPEWIRE_REMOTE"})
        environment_.remove(name);
    environment_.insert("XDG_RUNTIME_DIR", dir_.path());
    environment_.insert("HOME", dir_.path());
    environment_.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
    environment_.insert("XDG_STATE_HOME", dir_.filePath("state"));
    environment_.insert("PULSE_STATE_PATH", dir_.filePath("state"));
    environment_.insert("PULSE_RUNTIME_PATH", dir_.filePath("pulse"));
    if (kind == SoundServerKind::PulseAudio)
        start_pulseaudio();
    else
        start_pipewire();
}

PrivateSoundServer::~PrivateSoundServer()
{
    // Last started, first stopped: with PipeWire the Pulse service and session manager go before
    // the daemon and the bus they are connected to. Each gets two seconds to end by itself before
    // it is killed.
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
        (*it)->terminate();
        if (!(*it)->waitForFinished(2000)) {
            (*it)->kill();
            (*it)->waitForFinished(2000);
        }
    }
}

QString PrivateSoundServer::name() const
{
    return kind_ == SoundServerKind::PulseAudio ? "PulseAudio" : "PipeWire (PulseAudio service)";
}

// In the order of starting. QProcess gives 0 for a process that is no longer running.
std::vector<qint64> PrivateSoundServer::pids() const
{
    std::vector<qint64> out;
    for (const auto &p : processes_)
        out.push_back(p->processId());
    return out;
}

// Changes the environment of the calling process, so it has to run before SDL opens its audio or a
// Pulse client connects; connections already made stay where they are.
void PrivateSoundServer::use_in_this_process() const
{
    qputenv("PULSE_SERVER", address_);
    qputenv("PULSE_SINK", sink);
    qputenv("SDL_AUDIODRIVER", "pulseaudio");
}

bool PrivateSoundServer::start(const QString &program, const QStringList &arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        why_not_ = program + " is not installed";
        return false;
    }
    auto process = std::make_unique<QProcess>();
    // The process gets a copy of environment_ as it is now; later insertions reach only processes
    // started afterwards.
    process->setProcessEnvironment(environment_);
    process->setStandardOutputFile(dir_.filePath(program + ".log"));
    process->setStandardErrorFile(dir_.filePath(program + ".log"));
    process->start(path, arguments);
    if (!process->waitForStarted(5000)) {
        why_not_ = program + " did not start";
        return false;
    }
    // Only a process that started is kept, so the destructor and the probe loop see no failed
    // launches.
    processes_.push_back(std::move(process));
    return true;
}

// The server answers once its socket takes a client.
bool PrivateSoundServer::wait_for_server()
{
    const QString pactl = QStandardPaths::findExecutable("pactl");
    if (pactl.isEmpty()) {
        why_not_ = "pactl is not installed";
        return false;
    }
    // Up to 100 probes with 50 ms between them: about five seconds of pauses, plus the time the
    // probes themselves take.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QProcess probe;
        probe.setProcessEnvironment(environment_);
        probe.start(pactl, {"--server=" + QString::fromLocal8Bit(address_), "info"});
        if (probe.waitForFinished(2000) && probe.exitCode() == 0)
            return true;
        // A server process that has already ended will never answer, so the wait stops early and
        // names it.
        for (const auto &p : processes_)
            if (p->state() != QProcess::Running) {
                why_not_ = p->program() + " ended at start-up";
                return false;
            }
        usleep(50000);
    }
    why_not_ = "the sound server did not answer";
    return false;
}

void PrivateSoundServer::start_pulseaudio()
{
    const QString socket = dir_.filePath("native");
    const QString script = dir_.filePath("server.pa");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly)) {
        why_not_ = "cannot write the server's script";
        return;
    }
    file.write(QString("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                       "load-module module-null-sink sink_name=%2 format=s16le rate=44100 channels=1 norewinds=1\n"
                       "set-default-sink %2\n")
                   .arg(socket, sink)
                   .toLocal8Bit());
    file.close();
    address_ = "unix:" + socket.toLocal8Bit();
    // Without daemonizing, the server stays the direct child that QProcess watches and can
    // terminate. The idle time of -1 keeps it alive while no client is connected.
    if (start("pulseaudio", {"-n", "-F", script, "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                             "--disallow-exit", "--log-target=stderr", "--log-level=error"}))
        wait_for_server();
}

void PrivateSoundServer::start_pipewire()
{
    // PipeWire's session manager needs a bus: a private one.
    const QString bus = "unix:path=" + dir_.filePath("bus");
    // Must come before the first start(), which hands the environment on.
    environment_.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    // The Pulse service places its socket at pulse/native under XDG_RUNTIME_DIR, which the
    // constructor pointed at this folder.
    address_ = "unix:" + dir_.filePath("pulse/native").toLocal8Bit();
    // The graph at the recordings' rate: nothing resampled on the way.
    QDir().mkpath(dir_.filePath("config/pipewire/pipewire.conf.d"));
    QFile rate_conf(dir_.filePath("config/pipewire/pipewire.conf.d/rate.conf"));
    if (!rate_conf.open(QIODevice::WriteOnly)
        || rate_conf.write(
               "context.properties = { default.clock.rate = 44100 default.clock.allowed-rates = [ 44100 ] }\n")
               < 0) {
        why_not_ = "cannot write PipeWire's configuration";
        return;
    }
    rate_conf.close();
    if (!start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=" + bus}))
        return;
    // Nothing probes the bus, so this pause gives it time to open its socket before the others
    // connect.
    usleep(200000);
    // The order matters: the session manager and the Pulse service are both clients of the
    // pipewire daemon. The chain stops at the first failure, which has already set why_not_.
    if (!start("pipewire", {}) || !start("wireplumber", {}) || !start("pipewire-pulse", {}) || !wait_for_server())
        return;
    // A null sink at the recordings' format, made the default.
    for (const QStringList &command : {QStringList{"load-module", "module-null-sink", QString("sink_name=") + sink,
                                                   "format=s16le", "rate=44100", "channels=1"},
                                       QStringList{"set-default-sink", sink}}) {
        QProcess pactl;
        pactl.setProcessEnvironment(environment_);
        pactl.start("pactl", QStringList{"--server=" + QString::fromLocal8Bit(address_)} + command);
        // Each command finishes before the next begins, so the sink exists by the time it is made
        // the default.
        if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) {
            why_not_ = "PipeWire refused the null sink";
            return;
        }
    }
    usleep(300000);
}

MonitorRecording::MonitorRecording(const PrivateSoundServer &server, int block_samples)
    : block_samples_(std::size_t(block_samples))
{
    const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    // Counted in bytes, two per sample: 441 samples ask for fragments of 882 bytes, or 10 ms.
    // Small fragments keep the arrival stamps close to the sound.
    attr.fragsize = std::uint32_t(block_samples) * 2;
    const QByteArray monitor = QByteArray(PrivateSoundServer::sink) + ".monitor";
    int error = 0;
    pa_simple *stream = pa_simple_new(server.address().constData(), "tonavelle-check", PA_STREAM_RECORD,
                                      monitor.constData(), "monitor", &spec, nullptr, &attr, &error);
    // No thread is started here and ok_ is not set, which is why the destructor checks joinable().
    if (!stream)
        return;
    ok_ = true;
    thread_ = std::thread([this, stream] { run(stream); });
}

MonitorRecording::~MonitorRecording()
{
    // The thread looks at stop_ only between reads, so joining may wait for the current block.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

// Owns the stream from here on and frees it when stopped or when a read fails; samples gathered
// until then remain available.
void MonitorRecording::run(void *stream)
{
    auto *s = static_cast<pa_simple *>(stream);
    std::vector<std::int16_t> block(block_samples_);
    while (!stop_) {
        int error = 0;
        if (pa_simple_read(s, block.data(), block.size() * 2, &error) < 0)
            break;
        // Stamped before taking the lock, so a reader holding the mutex does not make the block
        // look late.
        const std::int64_t at = now_ns();
        std::lock_guard lock(mutex_);
        samples_.insert(samples_.end(), block.begin(), block.end());
        // Stores the end index of the block, not its start; arrival_ns relies on that.
        blocks_.push_back({samples_.size(), at});
    }
    pa_simple_free(s);
}

std::vector<std::int16_t> MonitorRecording::samples() const
{
    std::lock_guard lock(mutex_);
    return samples_;
}

std::size_t MonitorRecording::size() const
{
    std::lock_guard lock(mutex_);
    return samples_.size();
}

std::int64_t MonitorRecording::arrival_ns(std::size_t i) const
{
    std::lock_guard lock(mutex_);
    // With blocks of 100 samples the ends are 100, 200 and so on: sample 99 gets the first stamp,
    // sample 100 the second. An index not yet recorded gives -1.
    for (const auto &[end, at] : blocks_)
        if (i < end)
            return at;
    return -1;
}

std::size_t MonitorRecording::wait_for_sound(std::size_t from, int ms) const
{
    const std::int64_t deadline = now_ns() + std::int64_t(ms) * 1000000;
    // Kept across rounds, so each round examines only new samples. The lock is released before
    // sleeping, or the recorder could not append.
    std::size_t checked = from;
    while (now_ns() < deadline) {
        {
            std::lock_guard lock(mutex_);
            for (; checked < samples_.size(); ++checked)
                if (samples_[checked] != 0)
                    return checked;
        }
        usleep(500);
    }
    return npos;
}

namespace {

// The samples between the first and the last that are not silent, with every
// run of silence taken out, and how many runs there were.
std::vector<std::int16_t> without_silences(const std::vector<std::int16_t> &samples, std::size_t from,
                                           std::size_t *runs, std::size_t *silent)
{
    const std::vector<std::int16_t> s = between_sounds(samples, from);
    const std::size_t last = s.size();
    std::vector<std::int16_t> out;
    *runs = *silent = 0;
    for (std::size_t i = 0; i < last;) {
        std::size_t j = i;
        while (j < last && s[j] == 0)
            ++j;
        // A run of 31 zeros is copied as part of the sound; one of 32 is dropped and counted.
        if (j - i >= silence_run) {
            ++*runs;
            *silent += j - i;
        } else {
            out.insert(out.end(), s.begin() + std::ptrdiff_t(i), s.begin() + std::ptrdiff_t(j));
        }
        // No zeros were skipped, so this sample is sounding: copying it moves the scan forward,
        // without which the loop would never end.
        if (j == i)
            out.push_back(s[j++]);
        i = j;
    }
    return out;
}

} // namespace

// Silences belonging to the music are subtracted, so only added ones count: 3 runs with 1441 zeros
// captured against 2 runs with 1000 played give 1 gap and 441 inserted samples. The first
// difference is an index into the sound with silences removed, not into the capture. Lost samples
// shift all that follows, so the mismatch normally shows near the loss.
Delivery delivery(const std::vector<std::int16_t> &capture, std::size_t from, const std::vector<std::int16_t> &played,
                  int tolerance)
{
    Delivery d;
    std::size_t capture_runs = 0, capture_silent = 0, played_runs = 0, played_silent = 0;
    const auto heard = without_silences(capture, from, &capture_runs, &capture_silent);
    const auto sent = without_silences(played, 0, &played_runs, &played_silent);
    d.found = !heard.empty();
    d.gaps = capture_runs > played_runs ? capture_runs - played_runs : 0;
    d.inserted = capture_silent > played_silent ? capture_silent - played_silent : 0;
    d.heard = heard.size();
    d.sent = sent.size();
    d.first_difference = 0;
    while (d.first_difference < std::min(d.heard, d.sent)
           && std::abs(int(heard[d.first_difference]) - int(sent[d.first_difference])) <= tolerance)
        ++d.first_difference;
    d.whole = d.heard == d.sent && d.first_difference == d.sent;
    return d;
}

CpuLoad::CpuLoad(int processes)
{
    for (int i = 0; i < processes; ++i) {
        // A shell of its own, not a copy of this process with its connections.
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char *>(nullptr));
            // Reached only if the shell could not be run; _exit leaves without running the exit
            // handlers inherited from the test process.
            _exit(127);
        }
        // A failed fork returns -1 and must not be stored, since kill() with -1 signals every
        // process it may reach.
        if (pid > 0)
            pids_.push_back(pid);
    }
}

CpuLoad::~CpuLoad()
{
    for (qint64 pid : pids_) {
        kill(pid_t(pid), SIGKILL);
        // Collects the ended child so that no zombie remains.
        waitpid(pid_t(pid), nullptr, 0);
    }
}
