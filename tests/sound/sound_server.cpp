#include "sound_server.h"

#include "support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <pulse/pulseaudio.h>

#include <signal.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int rate = 44100;
// The shortest run of exact zeros counted as silence: a gap the server inserts
// lasts a period or more, while a sounding note crosses zero in a sample or two.
constexpr std::size_t silence_run = 32;

} // namespace

std::int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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

std::vector<qint64> PrivateSoundServer::pids() const
{
    std::vector<qint64> out;
    for (const auto &p : processes_)
        out.push_back(p->processId());
    return out;
}

void PrivateSoundServer::use_in_this_process() const
{
    qputenv("PULSE_SERVER", address_);
    qunsetenv("PULSE_SINK");
    qunsetenv("SDL_AUDIODRIVER");
}

// PulseAudio's null sink renders ahead and rewinds for a new stream, which its
// monitor records as a jump: it must not rewind.
std::unique_ptr<QProcess> PrivateSoundServer::start_client(const QString &program, const QStringList &arguments) const
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return nullptr;
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment_);
    process->start(path, arguments);
    if (!process->waitForStarted(5000))
        return nullptr;
    return process;
}

bool PrivateSoundServer::add_sink(const QString &name) const
{
    QStringList arguments{"load-module",  "module-null-sink", "sink_name=" + name,
                          "format=s16le", "rate=44100",       QString("channels=%1").arg(channels())};
    if (kind_ == SoundServerKind::PulseAudio)
        arguments << "norewinds=1";
    return command(arguments);
}

bool PrivateSoundServer::command(const QStringList &arguments) const
{
    QProcess pactl;
    pactl.setProcessEnvironment(environment_);
    pactl.start("pactl", QStringList{"--server=" + QString::fromLocal8Bit(address_)} + arguments);
    return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
}

// 0.3 names the stream and the cycle's length:
//   [I][02950.686043] pw.node      | [     impl-node.c: 1058 dump_states()] (Tonavelle absolue-57) client too slow!
//   rate:256/48000 pos:242688 status:triggered
// 1.4 lists the streams not done when the driver's next cycle came, once for
// the graph and once for the stream, by the cycle's signal time (s:), and no length:
//   [I][19:17:11.429590] pw.node      | [     impl-node.c: 1394 debug_xrun_graph()] (Tonavelle absolue-64) xrun
//   state:0x7f66f54be008 pending:0/1 s:14469147635056 a:14469148046458 ... status:awake
// (level D where it was held back by the log's rate limit). And the
// PulseAudio service, where its streams' thread woke cycles late, names the
// stream and how many cycles, not their length:
//   [I][18436.690727] pw.node      | [     impl-node.c: 1203 node_on_fd_events()] (Tonavelle absolue-0) client
//   missed 1 wakeups
std::vector<SkippedCycle> skipped_cycles_in(const QString &log, const QString &client, const LogClocks &now)
{
    std::vector<SkippedCycle> out;
    constexpr std::int64_t day_ns = 86400LL * 1000000000;
    static const QRegularExpression stamp(R"(^\[\w\]\[(?:(\d+)\.(\d{6})|(\d\d):(\d\d):(\d\d)\.(\d{6}))\])");
    static const QRegularExpression too_slow(R"(\(([^()]*)-\d+\) client too slow! rate:(\d+)/(\d+))");
    static const QRegularExpression xrun(
        R"(\(([^()]*)-\d+\) xrun state:\S+ pending:\S+ s:(\d+) .*status:(?:triggered|awake))");
    static const QRegularExpression missed(R"(\(([^()]*)-\d+\) client missed (\d+) wakeups)");
    // These lines give no cycle length: the longest the cycle may have been.
    constexpr std::size_t untold_cycle = one_cycle * rate / 48000;
    std::vector<QString> signalled; // the 1.4 cycles already counted
    for (const QString &text : log.split(QChar('\n'))) {
        const QRegularExpressionMatch m = stamp.match(text);
        if (!m.hasMatch())
            continue;
        std::size_t samples = 0;
        if (const QRegularExpressionMatch slow = too_slow.match(text);
            slow.hasMatch() && slow.captured(1) == client && slow.captured(3).toLongLong() > 0) {
            samples = std::size_t(slow.captured(2).toLongLong() * rate / slow.captured(3).toLongLong());
        } else if (const QRegularExpressionMatch late = xrun.match(text);
                   late.hasMatch() && late.captured(1) == client
                   && std::find(signalled.begin(), signalled.end(), late.captured(2)) == signalled.end()) {
            signalled.push_back(late.captured(2));
            samples = untold_cycle;
        } else if (const QRegularExpressionMatch woke = missed.match(text);
                   woke.hasMatch() && woke.captured(1) == client) {
            samples = std::size_t(woke.captured(2).toLongLong()) * untold_cycle;
        } else {
            continue;
        }
        std::int64_t at = 0;
        if (!m.captured(1).isEmpty()) {
            at = now.steady_ns - now.raw_ns + m.captured(1).toLongLong() * 1000000000
                 + m.captured(2).toLongLong() * 1000;
        } else {
            const std::int64_t of_day =
                (m.captured(3).toLongLong() * 3600 + m.captured(4).toLongLong() * 60 + m.captured(5).toLongLong())
                    * 1000000000
                + m.captured(6).toLongLong() * 1000;
            std::int64_t ago = now.time_of_day_ns - of_day;
            if (ago < -day_ns / 2)
                ago += day_ns; // written before midnight
            at = now.steady_ns - ago;
        }
        out.push_back({at, samples});
    }
    return out;
}

std::vector<SkippedCycle> PrivateSoundServer::skipped_cycles(const QString &client) const
{
    if (kind_ != SoundServerKind::PipeWire)
        return {};
    QString text;
    for (const char *name : {"pipewire.log", "pipewire-pulse.log"}) {
        QFile log(dir_.filePath(name));
        if (log.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(log.readAll());
    }
    timespec raw{}, wall{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &raw);
    clock_gettime(CLOCK_REALTIME, &wall);
    LogClocks now;
    now.steady_ns = now_ns();
    now.raw_ns = std::int64_t(raw.tv_sec) * 1000000000 + raw.tv_nsec;
    tm local{};
    localtime_r(&wall.tv_sec, &local);
    now.time_of_day_ns =
        (std::int64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000000000 + wall.tv_nsec;
    return skipped_cycles_in(text, client, now);
}

// As 0.3 and 1.4 write it:
//   [I][35055.027928] mod.protocol-pulse | [  pulse-server.c: 3457 do_drain_stream()] [Tonavelle absolue] DRAIN
//   tag:11 channel:0
std::size_t drains_in(const QString &log, const QString &client)
{
    return std::size_t(log.count("] [" + client + "] DRAIN tag:"));
}

// As 0.3 and 1.4 write it:
//   [I][01176.747584] mod.protocol-pulse | [  pulse-server.c: 2695 do_cork_stream()] [Tonavelle absolue]
//   CORK_PLAYBACK_STREAM tag:10 channel:0 cork:yes
std::size_t corks_in(const QString &log, const QString &client)
{
    const QRegularExpression cork("\\] \\[" + QRegularExpression::escape(client)
                                  + "\\] CORK_PLAYBACK_STREAM tag:\\d+ channel:\\d+ cork:yes");
    return std::size_t(log.count(cork));
}

QString PrivateSoundServer::service_log() const
{
    if (kind_ != SoundServerKind::PipeWire)
        return {};
    QFile log(dir_.filePath("pipewire-pulse.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

std::size_t PrivateSoundServer::drains_asked(const QString &client) const
{
    return drains_in(service_log(), client);
}

std::size_t PrivateSoundServer::corks_asked(const QString &client) const
{
    return corks_in(service_log(), client);
}

bool PrivateSoundServer::start(const QString &program, const QStringList &arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        why_not_ = program + " is not installed";
        not_installed_ = true;
        return false;
    }
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment_);
    process->setStandardOutputFile(dir_.filePath(program + ".log"));
    process->setStandardErrorFile(dir_.filePath(program + ".log"));
    process->start(path, arguments);
    if (!process->waitForStarted(5000)) {
        why_not_ = program + " did not start";
        return false;
    }
    processes_.push_back(std::move(process));
    return true;
}

// The server answers once its socket takes a client.
bool PrivateSoundServer::wait_for_server()
{
    const QString pactl = QStandardPaths::findExecutable("pactl");
    if (pactl.isEmpty()) {
        why_not_ = "pactl is not installed";
        not_installed_ = true;
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        QProcess probe;
        probe.setProcessEnvironment(environment_);
        probe.start(pactl, {"--server=" + QString::fromLocal8Bit(address_), "info"});
        if (probe.waitForFinished(2000) && probe.exitCode() == 0)
            return true;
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
    if (start("pulseaudio", {"-n", "-F", script, "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                             "--disallow-exit", "--log-target=stderr", "--log-level=error"}))
        wait_for_server();
}

void PrivateSoundServer::start_pipewire()
{
    // PipeWire's session manager needs a bus: a private one.
    const QString bus = "unix:path=" + dir_.filePath("bus");
    environment_.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    address_ = "unix:" + dir_.filePath("pulse/native").toLocal8Bit();
    if (!start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=" + bus}))
        return;
    usleep(200000);
    // PipeWire logs each cycle a stream missed ("client too slow!"): at
    // level 3 once in two seconds, the others at level 4, for its nodes only.
    environment_.insert("PIPEWIRE_DEBUG", "pw.node:4");
    const bool started = start("pipewire", {});
    environment_.remove("PIPEWIRE_DEBUG");
    if (!started)
        return;
    // The session manager gives up when PipeWire's socket is not there yet.
    for (int attempt = 0; attempt < 100 && !QFile::exists(dir_.filePath("pipewire-0")); ++attempt)
        usleep(50000);
    if (!start("wireplumber", {}))
        return;
    // The PulseAudio service runs the clients' streams on a thread of its
    // own, and logs at level 3 the cycles it woke too late for, by stream,
    // and each client's commands.
    environment_.insert("PIPEWIRE_DEBUG", "pw.node:3,mod.protocol-pulse:3");
    const bool pulse = start("pipewire-pulse", {});
    environment_.remove("PIPEWIRE_DEBUG");
    if (!pulse || !wait_for_server())
        return;
    // A null sink at the recordings' format, made the default, once the
    // session manager takes it.
    bool loaded = false;
    for (int attempt = 0; attempt < 60 && !loaded; ++attempt) {
        loaded = (command({"get-sink-volume", sink}) || add_sink(sink)) && command({"set-default-sink", sink});
        if (!loaded)
            usleep(100000);
        for (const auto &p : processes_)
            if (p->state() != QProcess::Running) {
                why_not_ = p->program() + " ended at start-up";
                return;
            }
    }
    if (!loaded) {
        why_not_ = "PipeWire refused the null sink";
        return;
    }
    usleep(300000);
}

MonitorRecording::MonitorRecording(const PrivateSoundServer &server, const char *sink)
    : rendered_ahead_(server.kind() == SoundServerKind::PulseAudio), channels_(server.channels())
{
    loop_ = pa_threaded_mainloop_new();
    if (!loop_ || pa_threaded_mainloop_start(loop_) < 0)
        return;
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "tonavelle-check");
    pa_context_set_state_callback(context_, &MonitorRecording::context_changed, this);
    if (pa_context_connect(context_, server.address().constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0) {
        while (pa_context_get_state(context_) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
            pa_threaded_mainloop_wait(loop_);
    }
    if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, std::uint8_t(channels_)};
        pa_proplist *properties = pa_proplist_new();
        pa_proplist_sets(properties, "node.passive", "true");
        stream_ = pa_stream_new_with_proplist(context_, "monitor", &spec, nullptr, properties);
        pa_proplist_free(properties);
        pa_stream_set_state_callback(stream_, &MonitorRecording::stream_changed, this);
        pa_stream_set_read_callback(stream_, &MonitorRecording::readable, this);
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.fragsize = std::uint32_t(desktop_block * 2 * channels_);
        const QByteArray monitor = QByteArray(sink) + ".monitor";
        // PipeWire answers a passive stream on a sleeping sink only when the
        // graph runs again: the first note's start, which it records whole.
        ok_ = pa_stream_connect_record(stream_, monitor.constData(), &attr, PA_STREAM_ADJUST_LATENCY) == 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (ok_ && pa_stream_get_state(stream_) == PA_STREAM_CREATING && std::chrono::steady_clock::now() < until) {
            pa_threaded_mainloop_unlock(loop_);
            usleep(2000);
            pa_threaded_mainloop_lock(loop_);
        }
        ok_ = ok_ && PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
    }
    pa_threaded_mainloop_unlock(loop_);
}

MonitorRecording::~MonitorRecording()
{
    if (!loop_)
        return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_) {
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void MonitorRecording::context_changed(pa_context *, void *self)
{
    pa_threaded_mainloop_signal(static_cast<MonitorRecording *>(self)->loop_, 0);
}

void MonitorRecording::stream_changed(pa_stream *, void *self)
{
    pa_threaded_mainloop_signal(static_cast<MonitorRecording *>(self)->loop_, 0);
}

void MonitorRecording::readable(pa_stream *stream, std::size_t, void *userdata)
{
    auto &self = *static_cast<MonitorRecording *>(userdata);
    const std::int64_t at = now_ns();
    const void *data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        std::lock_guard lock(self.mutex_);
        const std::size_t n = bytes / 2 / std::size_t(self.channels_);
        const auto *s = static_cast<const std::int16_t *>(data); // null: a hole the server reports
        for (std::size_t i = 0; i < n; ++i) {
            const int left = s ? s[i * self.channels_] : 0;
            self.samples_.push_back(std::int16_t(left));
            if (self.channels_ == 2)
                self.right_only_.push_back(std::int16_t(std::clamp((s ? s[i * 2 + 1] : 0) - left, -32768, 32767)));
        }
        self.blocks_.push_back({self.samples_.size(), at});
        pa_stream_drop(stream);
    }
}

std::vector<std::int16_t> MonitorRecording::samples() const
{
    std::lock_guard lock(mutex_);
    return samples_;
}

std::vector<std::int16_t> MonitorRecording::right_only() const
{
    std::lock_guard lock(mutex_);
    return right_only_;
}

std::size_t MonitorRecording::size() const
{
    std::lock_guard lock(mutex_);
    return samples_.size();
}

std::int64_t MonitorRecording::arrival_ns(std::size_t i) const
{
    std::lock_guard lock(mutex_);
    for (std::size_t k = 0; k < blocks_.size(); ++k) {
        const auto [end, at] = blocks_[k];
        if (i >= end)
            continue;
        if (!rendered_ahead_) {
            // A busy machine reads some fragments late: the earliest reading
            // of the fragments of the next second, counted back at the rate,
            // is when the sample was taken.
            std::int64_t earliest = at - std::int64_t(end - i) * 1000000000 / rate;
            for (std::size_t later = k + 1; later < blocks_.size() && blocks_[later].second - at < 1000000000; ++later)
                earliest = std::min(earliest,
                                    blocks_[later].second - std::int64_t(blocks_[later].first - i) * 1000000000 / rate);
            return earliest;
        }
        // Fragments read within a millisecond of each other left the sink together.
        std::size_t first = k;
        while (first > 0 && at - blocks_[first - 1].second < 1000000)
            --first;
        const std::size_t start = first > 0 ? blocks_[first - 1].first : 0;
        return blocks_[first].second + std::int64_t(i - start) * 1000000000 / rate;
    }
    return -1;
}

std::size_t MonitorRecording::index_at(std::int64_t ns) const
{
    std::size_t low = 0, high = size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (arrival_ns(middle) < ns)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

std::size_t MonitorRecording::wait_for_sound(std::size_t from, int ms) const
{
    const std::int64_t deadline = now_ns() + std::int64_t(ms) * 1000000;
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

BareClient::BareClient(const PrivateSoundServer &server, std::vector<std::int16_t> note, const char *sink)
    : note_(std::move(note))
{
    loop_ = pa_threaded_mainloop_new();
    if (!loop_ || pa_threaded_mainloop_start(loop_) < 0)
        return;
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name);
    pa_context_set_state_callback(context_, &BareClient::signal, loop_);
    if (pa_context_connect(context_, server.address().constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0)
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && pa_context_get_state(context_) != PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(loop_);
    if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, std::uint8_t(server.channels())};
        if (spec.channels == 2) {
            std::vector<std::int16_t> right(note_.size() * 2, 0);
            for (std::size_t i = 0; i < note_.size(); ++i)
                right[i * 2 + 1] = note_[i];
            note_ = std::move(right);
        }
        stream_ = pa_stream_new(context_, "reference", &spec, nullptr);
        pa_stream_set_state_callback(stream_, &BareClient::stream_signal, loop_);
        // The program's target on PipeWire, where it matters.
        pa_buffer_attr attr{std::uint32_t(-1), std::uint32_t(pa_usec_to_bytes(40000, &spec)), std::uint32_t(-1),
                            std::uint32_t(-1), std::uint32_t(-1)};
        if (pa_stream_connect_playback(stream_, sink, &attr,
                                       pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY), nullptr,
                                       nullptr)
            == 0)
            while (pa_stream_get_state(stream_) == PA_STREAM_CREATING)
                pa_threaded_mainloop_wait(loop_);
        ready_ = pa_stream_get_state(stream_) == PA_STREAM_READY;
    }
    pa_threaded_mainloop_unlock(loop_);
}

BareClient::~BareClient()
{
    if (!loop_)
        return;
    pa_threaded_mainloop_lock(loop_);
    if (drain_) {
        pa_operation_cancel(drain_);
        pa_operation_unref(drain_);
    }
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void BareClient::press()
{
    if (!ready_)
        return;
    pa_threaded_mainloop_lock(loop_);
    ended_ = false;
    // A note still sounding is stopped as the program stops it: flushed, its
    // stream left running in the server's graph, where it stays behind the
    // program's.
    if (drain_) {
        pa_operation_cancel(drain_);
        pa_operation_unref(drain_);
    }
    pa_operation_unref(pa_stream_flush(stream_, nullptr, nullptr));
    pa_stream_write(stream_, note_.data(), note_.size() * 2, nullptr, 0, PA_SEEK_RELATIVE);
    if (pa_stream_is_corked(stream_) != 0)
        pa_operation_unref(pa_stream_cork(stream_, 0, nullptr, nullptr));
    drain_ = pa_stream_drain(stream_, &BareClient::drained, this);
    pa_threaded_mainloop_unlock(loop_);
}

bool BareClient::ended() const
{
    if (!ready_)
        return false;
    pa_threaded_mainloop_lock(loop_);
    const bool e = ended_;
    pa_threaded_mainloop_unlock(loop_);
    return e;
}

bool BareClient::play_whole(int ms)
{
    press();
    const std::int64_t deadline = now_ns() + std::int64_t(ms) * 1000000;
    while (!ended() && now_ns() < deadline)
        usleep(1000);
    return ended();
}

void BareClient::signal(pa_context *, void *loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
}

void BareClient::stream_signal(pa_stream *, void *loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
}

void BareClient::drained(pa_stream *stream, int, void *userdata)
{
    auto &self = *static_cast<BareClient *>(userdata);
    if (!self.drain_)
        return;
    pa_operation_unref(self.drain_);
    self.drain_ = nullptr;
    pa_operation_unref(pa_stream_cork(stream, 1, nullptr, nullptr));
    self.ended_ = true;
}

namespace {

// The samples with every run of at least `run` zeros taken out, how many runs
// there were and how many samples they held; where each run began and where
// each kept sample was, when asked.
struct Silences {
    std::size_t runs = 0, silent = 0, longest = 0;
    std::vector<std::size_t> starts, kept;
};

std::vector<std::int16_t> without_silences(const std::vector<std::int16_t> &s, std::size_t run, Silences *out,
                                           bool where = false)
{
    const std::size_t last = s.size();
    std::vector<std::int16_t> kept;
    for (std::size_t i = 0; i < last;) {
        std::size_t j = i;
        while (j < last && s[j] == 0)
            ++j;
        if (j - i >= run) {
            ++out->runs;
            out->silent += j - i;
            out->longest = std::max(out->longest, j - i);
            if (where)
                out->starts.push_back(i);
        } else {
            kept.insert(kept.end(), s.begin() + std::ptrdiff_t(i), s.begin() + std::ptrdiff_t(j));
            for (std::size_t k = i; where && k < j; ++k)
                out->kept.push_back(k);
        }
        if (j == i) {
            if (where)
                out->kept.push_back(j);
            kept.push_back(s[j++]);
        }
        i = j;
    }
    return kept;
}

} // namespace

namespace {

// Through a resampler the quiet edges smear and the note lies a fraction of a
// sample away: what is compared there is each block's likeness, not each sample.
constexpr int quiet = 16;
constexpr int resampled_near_silence = 4;
constexpr std::size_t likeness_block = 1024;
constexpr double least_likeness = 0.98;
// The most of a note looked past for where it goes on after a fault.
constexpr std::size_t max_lost = 4096;

std::vector<std::int16_t> trimmed(std::vector<std::int16_t> s)
{
    std::size_t first = 0, last = s.size();
    while (first < last && std::abs(int(s[first])) <= quiet)
        ++first;
    while (last > first && std::abs(int(s[last - 1])) <= quiet)
        --last;
    return {s.begin() + std::ptrdiff_t(first), s.begin() + std::ptrdiff_t(last)};
}

// The longest run of samples within `level` of zero: a resampler may round
// any of them to zero, so a silence no longer than that may be the note's own.
std::size_t longest_near_silence(const std::vector<std::int16_t> &s, int level)
{
    std::size_t longest = 0, run = 0;
    for (std::int16_t x : s) {
        run = std::abs(int(x)) <= level ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The normalised correlation of a[from_a...] with b[from_b...] over n samples.
double likeness(const std::vector<std::int16_t> &a, std::size_t from_a, const std::vector<std::int16_t> &b,
                std::size_t from_b, std::size_t n)
{
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n && from_a + i < a.size() && from_b + i < b.size(); ++i) {
        const double x = a[from_a + i], y = b[from_b + i];
        ab += x * y, aa += x * x, bb += y * y;
    }
    if (aa == 0 && bb == 0)
        return 1;
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

} // namespace

Delivery delivery(const std::vector<std::int16_t> &capture, std::size_t from, const std::vector<std::int16_t> &played,
                  bool resampled)
{
    Delivery d;
    Silences in_capture, in_played;
    std::vector<std::int16_t> heard, sent;
    if (!resampled) {
        const auto captured = between_sounds(capture, from);
        d.found = !captured.empty();
        heard = without_silences(captured, silence_run, &in_capture);
        sent = without_silences(between_sounds(played), silence_run, &in_played);
    } else {
        // Through a resampler the note's quiet stretches (a low string's slow
        // crossings of zero, the fade's tail) come out as runs of zeros: only
        // a silence longer than any of the note's own near-silences between
        // its first and last audible samples is one the server made.
        std::size_t first = std::min(from, capture.size()), last = capture.size();
        while (first < last && std::abs(int(capture[first])) <= quiet)
            ++first;
        while (last > first && std::abs(int(capture[last - 1])) <= quiet)
            --last;
        const std::vector<std::int16_t> captured(capture.begin() + std::ptrdiff_t(first),
                                                 capture.begin() + std::ptrdiff_t(last));
        d.found = !captured.empty();
        const auto sent_audible = trimmed(played);
        const std::size_t run = std::max(silence_run, longest_near_silence(sent_audible, resampled_near_silence) + 1);
        heard = without_silences(captured, run, &in_capture, true);
        sent = without_silences(sent_audible, run, &in_played);
        for (std::size_t start : in_capture.starts)
            d.faults.push_back(first + start);
        // Block by block, at the lag (within two samples) that fits it best. A
        // block that fits nowhere near is a fault; the note goes on where one
        // of the next blocks fits it again, further on (what was lost).
        std::size_t h = 0, offset = 0; // heard[h] is sent[h + offset]
        bool rejoined = true;
        d.first_difference = std::size_t(-1);
        auto fits = [&](std::size_t at, std::size_t into, std::size_t n) {
            for (std::ptrdiff_t lag = -2; lag <= 2; ++lag) {
                // A note that came out up to two samples early, against its
                // first block: the heard side moves on instead.
                const std::ptrdiff_t to = std::ptrdiff_t(into) + lag;
                const std::size_t early = to < 0 ? std::size_t(-to) : 0;
                if (likeness(heard, at + early, sent, std::size_t(to) + early, n - early) >= least_likeness)
                    return true;
            }
            return false;
        };
        while (h < heard.size() && h + offset < sent.size()) {
            const std::size_t n = std::min({likeness_block, heard.size() - h, sent.size() - h - offset});
            if (fits(h, h + offset, n)) {
                h += likeness_block;
                continue;
            }
            d.first_difference = std::min(d.first_difference, h);
            d.faults.push_back(first + in_capture.kept[h]);
            if (h + likeness_block >= heard.size())
                break; // the note's last block: nothing is left to rejoin
            rejoined = false;
            for (std::size_t k = 1; k <= 3 && !rejoined; ++k) {
                const std::size_t at = h + k * likeness_block;
                if (at + likeness_block / 4 > heard.size())
                    break;
                const std::size_t m = std::min(likeness_block, heard.size() - at);
                for (std::size_t lost = 0; lost <= max_lost && at + offset + lost + m <= sent.size(); ++lost)
                    if (likeness(heard, at, sent, at + offset + lost, m) >= least_likeness) {
                        offset += lost;
                        h = at + likeness_block;
                        rejoined = true;
                        break;
                    }
            }
            if (!rejoined)
                break;
        }
        std::sort(d.faults.begin(), d.faults.end());
        d.rejoined = d.found && rejoined;
    }
    d.gaps = in_capture.runs > in_played.runs ? in_capture.runs - in_played.runs : 0;
    d.inserted = in_capture.silent > in_played.silent ? in_capture.silent - in_played.silent : 0;
    d.longest_silence = d.gaps > 0 ? in_capture.longest : 0;
    d.heard = heard.size();
    d.sent = sent.size();
    if (!resampled) {
        d.first_difference = 0;
        while (d.first_difference < std::min(d.heard, d.sent) && heard[d.first_difference] == sent[d.first_difference])
            ++d.first_difference;
        d.whole = d.heard == d.sent && d.first_difference == d.sent;
        d.rejoined = d.whole;
        return d;
    }
    d.first_difference = std::min(d.first_difference, std::min(d.heard, d.sent));
    // The resampler's filter may add or take a few samples at the ends.
    d.whole = d.rejoined && d.first_difference == std::min(d.heard, d.sent) && d.lost() <= resampler_ends
              && d.heard <= d.sent + resampler_ends;
    return d;
}

HeardNote heard_note(const Delivery &delivery, const MonitorRecording &monitor, std::size_t offset)
{
    HeardNote note{delivery, {}};
    for (std::size_t at : delivery.faults)
        note.faults_ns.push_back(monitor.arrival_ns(offset + at));
    return note;
}

namespace {

// Whether any of the moments lies in the same burst of the server's trouble as `at`.
bool near(const std::vector<std::int64_t> &moments_ns, std::int64_t at)
{
    return std::any_of(moments_ns.begin(), moments_ns.end(),
                       [&](std::int64_t other) { return std::abs(other - at) <= trouble_ns; });
}

} // namespace

std::vector<SkippedCycle> cycles_near(const HeardNote &note, const std::vector<SkippedCycle> &skipped)
{
    std::vector<SkippedCycle> out;
    for (const SkippedCycle &c : skipped)
        if (near(note.faults_ns, c.at_ns))
            out.push_back(c);
    return out;
}

Verdict judge(const HeardNote &note, const HeardNote &reference, const std::vector<SkippedCycle> &skipped,
              const std::vector<SkippedCycle> &skipped_beside)
{
    const Delivery &d = note.delivery, &r = reference.delivery;
    if (d.whole && d.gaps == 0)
        return Verdict::Whole;
    if (!d.found || !d.rejoined || d.heard > d.sent + resampler_ends + silence_edges * d.gaps)
        return Verdict::PlayersFault;
    std::vector<std::int64_t> logged_ns;
    std::size_t logged = 0;
    for (const SkippedCycle &c : cycles_near(note, skipped)) {
        logged_ns.push_back(c.at_ns);
        logged += c.samples;
    }
    std::vector<std::int64_t> beside_ns;
    std::size_t beside = 0;
    for (const SkippedCycle &c : cycles_near(note, skipped_beside)) {
        beside_ns.push_back(c.at_ns);
        beside += c.samples;
    }
    for (std::int64_t at : note.faults_ns) {
        if (!near(reference.faults_ns, at) && !near(logged_ns, at) && !near(beside_ns, at))
            return Verdict::PlayersFault;
    }
    if (d.longest_silence > r.longest_silence + one_cycle)
        return Verdict::PlayersFault;
    // A silence within the burst that the log did not tell may have lost a cycle of its own.
    const std::size_t unlogged = d.gaps > logged_ns.size() ? d.gaps - logged_ns.size() : 0;
    const std::size_t met_beside = (r.lost() > resampler_ends ? r.lost() : 0) + beside;
    const std::size_t excused = (met_beside > 0 ? met_beside + one_cycle : 0)
                                + (logged > 0 ? logged + resampler_ends : 0) + unlogged * one_cycle;
    if (d.lost() > resampler_ends && d.lost() > excused)
        return Verdict::PlayersFault;
    return Verdict::ServersFault;
}

std::size_t start_of(const std::vector<std::int16_t> &capture, std::size_t from,
                     const std::vector<std::int16_t> &played, bool resampled)
{
    std::size_t loud = 0;
    while (loud < played.size() && std::abs(int(played[loud])) <= 64)
        ++loud;
    constexpr std::size_t window = 256;
    if (loud + window > played.size())
        return std::size_t(-1);
    for (std::size_t j = from; j + window <= capture.size(); ++j) {
        bool found = false;
        if (resampled) {
            // The first place where the head fits, then the best fit near it.
            if (likeness(capture, j, played, loud, window) >= 0.99) {
                std::size_t best = j;
                for (std::size_t k = j + 1; k < j + 4; ++k)
                    if (likeness(capture, k, played, loud, window) > likeness(capture, best, played, loud, window))
                        best = k;
                j = best;
                found = true;
            }
        } else {
            found = std::equal(played.begin() + std::ptrdiff_t(loud), played.begin() + std::ptrdiff_t(loud + window),
                               capture.begin() + std::ptrdiff_t(j));
        }
        if (found)
            return j >= loud ? j - loud : 0;
    }
    return std::size_t(-1);
}

std::size_t start_within(const std::vector<std::int16_t> &capture, std::size_t from, std::size_t to,
                         const std::vector<std::int16_t> &played, bool resampled)
{
    std::size_t loud = 0;
    while (loud < played.size() && std::abs(int(played[loud])) <= 64)
        ++loud;
    constexpr std::size_t window = 256;
    // Far over what the head's own sustain reaches (0.68 for the recordings').
    constexpr double head_fit = 0.9;
    if (loud + window > played.size())
        return std::size_t(-1);
    std::size_t best = std::size_t(-1);
    double best_likeness = head_fit;
    for (std::size_t j = std::max(from, loud); j < to && j + window <= capture.size(); ++j) {
        if (!resampled) {
            if (std::equal(played.begin() + std::ptrdiff_t(loud), played.begin() + std::ptrdiff_t(loud + window),
                           capture.begin() + std::ptrdiff_t(j)))
                return j - loud;
            continue;
        }
        const double l = likeness(capture, j, played, loud, window);
        if (l >= best_likeness)
            best_likeness = l, best = j - loud;
    }
    return best;
}

CpuLoad::CpuLoad(int processes)
{
    for (int i = 0; i < processes; ++i) {
        // A shell of its own, not a copy of this process with its connections.
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char *>(nullptr));
            _exit(127);
        }
        if (pid > 0)
            pids_.push_back(pid);
    }
}

CpuLoad::~CpuLoad()
{
    for (qint64 pid : pids_) {
        kill(pid_t(pid), SIGKILL);
        waitpid(pid_t(pid), nullptr, 0);
    }
}
