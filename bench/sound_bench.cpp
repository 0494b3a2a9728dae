// What the user hears, measured at a private sound server's output (the null
// sink's monitor, recorded passively; on PipeWire timed by its graph's own
// clock), on PulseAudio and on PipeWire at its stock configuration, the
// program's player beside a bare libpulse client of the same design (one
// stream kept corked; a press flushes, writes the note, uncorks):
//   press to first sound, idle and with both cores busy; the pressing thread's
//   longest block, beside Qt's own part of a click on a bare button; gaps in
//   notes under load; the first press after 30 s (and, with "long", after
//   5 min) without a note; on PipeWire, press to sound while a client of the
//   bench's own keeps the graph running at quantum 1024 (the sink checked
//   RUNNING), beside the floor there; idle CPU and context switches
//   over 60 s. The design before this one (SDL, a new device per press) is
//   measured beside them, for the before figures.
//   sound_bench [long] [pulseaudio|pipewire]
#include "../tests/sound/sound_server.h"
#include "graph_clock.h"
#include "program.h"
#include "shell/failure.h"
#include "ui_U_jouer1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <SDL.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr int presses = 20;
constexpr int notes = 20;
constexpr int held_ms = 80; // a button held down as in a quick click

void run_events_for(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        usleep(1000);
    }
}

bool run_events_until(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        usleep(500);
    }
    return true;
}

std::vector<std::int16_t> wav_samples(const QString &path)
{
    QFile file(path);
    std::vector<std::int16_t> out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QByteArray b = file.readAll();
    const qsizetype data = b.indexOf("data");
    for (qsizetype i = data + 8; data >= 0 && i + 1 < b.size(); i += 2)
        out.push_back(std::int16_t(quint16(quint8(b[i])) | quint16(quint8(b[i + 1])) << 8));
    return out;
}

// A user presses at a moment unrelated to the server's cycle. Timed from the
// previous note's end, a press would fall at the same point of a running
// graph's cycle each time, and a series would measure that one point: either
// just before the cycle that takes the note or just after it, a whole quantum
// apart. So every press waits a further random time, spread evenly over three
// cycles of 1024 frames at 48 kHz (64 ms); each series starts from the same
// seed, so the program and the reference are given the same waits.
class PressMoment {
public:
    void wait() { std::this_thread::sleep_for(std::chrono::microseconds(spread_(random_))); }

private:
    static constexpr unsigned seed = 20261217;
    std::mt19937 random_{seed};
    std::uniform_int_distribution<int> spread_{0, 64000 - 1};
};

struct Figures {
    std::vector<double> ms;
    double median() const
    {
        auto s = ms;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[s.size() / 2];
    }
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Something a press can be: the program's play button, or the reference.
class Presser {
public:
    virtual ~Presser() = default;
    // What comes before the moment a press is timed from.
    virtual void hold() {}
    // That moment: whatever starts the note.
    virtual void press() = 0;
    virtual bool ended() = 0;
    virtual std::vector<std::int16_t> note() = 0;
};

// The program's two windows on an exercise on La and Ré; a press is a click on
// the play button as the platform delivers it. A button acts when it is let go,
// so a press is timed from the release, the button held down a moment before
// as a hand holds it (its pressed look painted then, not inside the press).
// The note is set to A4, the one the reference plays: the exercise's own pick
// changes with each run, and with it the attack that the first sound at the
// monitor depends on.
class Program : public Presser {
public:
    Program()
    {
        app_folder = TONAVELLE_MEDIA_DIR "/";
        ExerciseSession &session = windows.session;
        session.exercise_type = 2;
        windows.exercise.show();
        session.current_note = QStringLiteral("a");
        session.current_octave = QStringLiteral("4");
        session.current_sound = session.current_note + session.current_octave;
        QObject::connect(windows.exercise.ui->MediaPlayer2, &MediaPlayer::notified,
                         [this] { ended_ = !windows.exercise.ui->MediaPlayer2->is_playing(); });
        run_events_for(100);
    }
    ~Program() override { windows.exercise.hide(); }
    void hold() override
    {
        QPushButton *play = windows.exercise.ui->Button1;
        QWidget *window = play->window();
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, play->mapTo(window, play->rect().center()));
        run_events_for(held_ms);
    }
    void press() override
    {
        ended_ = false;
        QPushButton *play = windows.exercise.ui->Button1;
        QWidget *window = play->window();
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, play->mapTo(window, play->rect().center()));
    }
    bool ended() override { return ended_; }
    std::vector<std::int16_t> note() override
    {
        return wav_samples(app_folder + windows.session.current_sound + ".wav");
    }
    // The player's part of a press, as the click's handler runs it.
    double player_ms()
    {
        ended_ = false;
        MediaPlayer &player = *windows.exercise.ui->MediaPlayer2;
        const std::int64_t start = now_ns();
        player.Open();
        player.Play();
        return double(now_ns() - start) / 1e6;
    }

private:
    ProgramWindows windows;
    bool ended_ = false;
};

// Qt's own part of a click: a bare window with one button whose handler does
// nothing, held and let go as the program's play button is. What the program's
// click takes over this is its own work.
class BareButton {
public:
    BareButton() : button_(QStringLiteral("Jouer"), &window_)
    {
        window_.resize(300, 200);
        button_.setGeometry(100, 80, 100, 30);
        QObject::connect(&button_, &QPushButton::clicked, [this] { ++clicks_; });
        window_.show();
        run_events_for(100);
    }
    // The release's time, or a negative one when the click did not happen.
    double click()
    {
        const QPoint at = button_.mapTo(&window_, button_.rect().center());
        QTest::mousePress(window_.windowHandle(), Qt::LeftButton, {}, at);
        run_events_for(held_ms);
        const int before = clicks_;
        const std::int64_t released = now_ns();
        QTest::mouseRelease(window_.windowHandle(), Qt::LeftButton, {}, at);
        const double ms = double(now_ns() - released) / 1e6;
        return clicks_ == before + 1 ? ms : -1;
    }

private:
    QWidget window_;
    QPushButton button_;
    int clicks_ = 0;
};

// A bare client of the same API and design, written here on its own.
class Reference : public Presser {
public:
    explicit Reference(const PrivateSoundServer &server) : note_(wav_samples(TONAVELLE_MEDIA_DIR "/a4.wav"))
    {
        loop_ = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(loop_);
        pa_threaded_mainloop_lock(loop_);
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "tonavelle-reference");
        pa_context_set_state_callback(context_, &Reference::signal, loop_);
        pa_context_connect(context_, server.address().constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && pa_context_get_state(context_) != PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(loop_);
        const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 1};
        stream_ = pa_stream_new(context_, "reference", &spec, nullptr);
        pa_stream_set_state_callback(stream_, &Reference::stream_signal, loop_);
        pa_buffer_attr attr{std::uint32_t(-1), std::uint32_t(pa_usec_to_bytes(40000, &spec)), std::uint32_t(-1),
                            std::uint32_t(-1), std::uint32_t(-1)};
        pa_stream_connect_playback(stream_, nullptr, &attr,
                                   pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY), nullptr,
                                   nullptr);
        while (pa_stream_get_state(stream_) == PA_STREAM_CREATING)
            pa_threaded_mainloop_wait(loop_);
        pa_threaded_mainloop_unlock(loop_);
    }
    ~Reference() override
    {
        pa_threaded_mainloop_lock(loop_);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
    void press() override
    {
        pa_threaded_mainloop_lock(loop_);
        ended_ = false;
        if (drain_) {
            pa_operation_cancel(drain_);
            pa_operation_unref(drain_);
        }
        pa_operation_unref(pa_stream_flush(stream_, nullptr, nullptr));
        pa_stream_write(stream_, note_.data(), note_.size() * 2, nullptr, 0, PA_SEEK_RELATIVE);
        pa_operation_unref(pa_stream_cork(stream_, 0, nullptr, nullptr));
        drain_ = pa_stream_drain(stream_, &Reference::drained, this);
        pa_threaded_mainloop_unlock(loop_);
    }
    bool ended() override
    {
        pa_threaded_mainloop_lock(loop_);
        const bool e = ended_;
        pa_threaded_mainloop_unlock(loop_);
        return e;
    }
    std::vector<std::int16_t> note() override { return note_; }

private:
    static void signal(pa_context *, void *loop)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
    }
    static void stream_signal(pa_stream *, void *loop)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
    }
    static void drained(pa_stream *stream, int, void *self)
    {
        auto &r = *static_cast<Reference *>(self);
        pa_operation_unref(r.drain_);
        r.drain_ = nullptr;
        pa_operation_unref(pa_stream_cork(stream, 1, nullptr, nullptr));
        r.ended_ = true;
    }

    std::vector<std::int16_t> note_;
    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;
    pa_operation *drain_ = nullptr;
    bool ended_ = false;
};

// The design this program had before: through SDL 2's PulseAudio driver, a
// new device opened for each press (a 512-frame buffer) and the old one closed
// after the new one plays. Written here on its own, for the before figures.
class SdlBefore : public Presser {
public:
    SdlBefore() : note_(wav_samples(TONAVELLE_MEDIA_DIR "/a4.wav"))
    {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        qputenv("SDL_AUDIODRIVER", "pulseaudio");
        ok_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        qunsetenv("SDL_AUDIODRIVER");
    }
    ~SdlBefore() override
    {
        if (device_)
            SDL_CloseAudioDevice(device_);
        if (ok_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    bool usable() const { return ok_; }
    void press() override
    {
        const SDL_AudioDeviceID old = device_;
        if (old)
            SDL_PauseAudioDevice(old, 1);
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        want.callback = &SdlBefore::fill;
        want.userdata = this;
        const SDL_AudioDeviceID fresh = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        {
            std::lock_guard lock(mutex_);
            position_ = 0;
            ended_ = fresh == 0;
        }
        device_ = fresh;
        if (fresh)
            SDL_PauseAudioDevice(fresh, 0);
        if (old)
            SDL_CloseAudioDevice(old);
    }
    bool ended() override
    {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    std::vector<std::int16_t> note() override { return note_; }

private:
    static void fill(void *userdata, Uint8 *stream, int length)
    {
        auto &self = *static_cast<SdlBefore *>(userdata);
        std::lock_guard lock(self.mutex_);
        const std::size_t want = std::size_t(length) / 2;
        const std::size_t n = std::min(want, self.note_.size() - self.position_);
        std::memcpy(stream, self.note_.data() + self.position_, n * 2);
        std::memset(stream + n * 2, 0, (want - n) * 2);
        self.position_ += n;
        if (self.position_ == self.note_.size())
            self.ended_ = true;
    }

    std::vector<std::int16_t> note_;
    bool ok_ = false;
    SDL_AudioDeviceID device_ = 0;
    std::mutex mutex_;
    std::size_t position_ = 0;
    bool ended_ = true;
};

struct PressFigures {
    Figures sound, blocked;
    int silent = 0;        // presses that reached no sound
    int early = 0;         // sounds timed before their press: a clock that cannot be right
    int unclocked = 0;     // presses the graph's clock did not record
    int unchecked = 0;     // presses before which the series' condition did not hold
    Figures monitor_off;   // the libpulse monitor's time less the graph's
    Figures quantum;       // the frames of the graph's last cycle before the press
    Figures sound_quantum; // and of the cycle that carried the first sound
};

// Where a press's first sound is timed. On PipeWire, by the graph's own clock:
// the start of the cycle that carried the first sound, plus its offset there,
// read by a native passive capture of the sink's monitor. The libpulse monitor
// records beside it, to show how far its back-dated times stray from that.
// PulseAudio has no graph: its null sink renders each block on its own timer
// and posts it to its monitor in the same step, so the time the block's first
// fragment reaches the monitor is the sink's own, a socket away.
class FirstSound {
public:
    explicit FirstSound(const PrivateSoundServer &server) : monitor_(server)
    {
        if (server.kind() == SoundServerKind::PipeWire)
            graph_ = std::make_unique<GraphClockCapture>(runtime_dir_of(server.address()), PrivateSoundServer::sink);
    }
    struct Mark {
        std::size_t monitor = 0, graph = 0;
        std::uint32_t cycle_frames = 0; // of the graph's last cycle, when it runs
    };
    Mark mark() const
    {
        if (!graph_)
            return {monitor_.size(), 0, 0};
        const std::size_t recorded = graph_->size();
        return {monitor_.size(), recorded, recorded ? graph_->cycle_frames(recorded - 1) : 0};
    }
    struct Heard {
        bool found = false, clocked = true;
        std::int64_t ns = 0, monitor_ns = -1;
        std::uint32_t cycle_frames = 0;
    };
    Heard wait(const Mark &from, int ms) const
    {
        Heard h;
        if (graph_) {
            h.clocked = graph_->recording();
            const std::size_t g = graph_->wait_for_sound(from.graph, ms);
            if (g != GraphClockCapture::npos) {
                h.ns = graph_->played_ns(g);
                h.found = h.ns >= 0;
                h.cycle_frames = graph_->cycle_frames(g);
            }
        }
        // The monitor hears it a fragment later at most.
        const std::size_t m = monitor_.wait_for_sound(from.monitor, graph_ ? 200 : ms);
        if (m != MonitorRecording::npos)
            h.monitor_ns = monitor_.arrival_ns(m);
        if (!graph_) {
            h.found = h.monitor_ns >= 0;
            h.ns = h.monitor_ns;
        }
        return h;
    }
    bool clocked_by_graph() const { return graph_ != nullptr; }
    int untimed_buffers() const { return graph_ ? graph_->untimed_buffers() : 0; }

private:
    MonitorRecording monitor_;
    std::unique_ptr<GraphClockCapture> graph_;
};

// From each press to its first sound at the sink, and how long the press
// kept the pressing thread; the note plays to its end between presses, then
// the program sits `pause_ms`. The pressers take turns, press by press, so
// that whatever else the machine does meanwhile falls on each alike. The
// monitor is made a second before each press when the pause is long: PipeWire
// drops a passive record stream that waits for a sleeping sink much longer.
// `holds`, when given, is asked before each press whether the series'
// condition still holds; a press where it did not is counted.
std::vector<PressFigures> press_to_sound(const PrivateSoundServer &server, const std::vector<Presser *> &pressers,
                                         int count, int pause_ms, const std::function<bool()> &holds = {})
{
    std::vector<PressMoment> moments(pressers.size());
    const int before_ms = std::min(pause_ms, 1000);
    std::unique_ptr<FirstSound> clock;
    std::vector<PressFigures> all(pressers.size());
    for (int n = 0; n < count; ++n)
        for (std::size_t i = 0; i < pressers.size(); ++i) {
            Presser &presser = *pressers[i];
            PressFigures &f = all[i];
            if (pause_ms > before_ms)
                clock.reset();
            run_events_for(pause_ms - before_ms);
            if (!clock)
                clock = std::make_unique<FirstSound>(server);
            run_events_for(before_ms);
            if (holds && !holds())
                ++f.unchecked;
            presser.hold();
            moments[i].wait();
            const FirstSound::Mark from = clock->mark();
            const std::int64_t pressed = now_ns();
            presser.press();
            f.blocked.ms.push_back(double(now_ns() - pressed) / 1e6);
            const FirstSound::Heard heard = clock->wait(from, 3000);
            f.unclocked += !heard.clocked;
            if (!heard.found) {
                ++f.silent;
            } else {
                f.sound.ms.push_back(double(heard.ns - pressed) / 1e6);
                f.early += heard.ns < pressed;
                if (clock->clocked_by_graph() && heard.monitor_ns >= 0)
                    f.monitor_off.ms.push_back(double(heard.monitor_ns - heard.ns) / 1e6);
                if (from.cycle_frames)
                    f.quantum.ms.push_back(from.cycle_frames);
                if (heard.cycle_frames)
                    f.sound_quantum.ms.push_back(heard.cycle_frames);
            }
            run_events_until([&] { return presser.ended(); }, 6000);
            if (i + 1 == pressers.size() && n + 1 == count && clock->untimed_buffers())
                std::printf("  (%d buffers of the graph's clock came without a cycle of their own)\n",
                            clock->untimed_buffers());
        }
    return all;
}

struct Gaps {
    int gaps = 0, notes_with_gaps = 0, not_whole = 0;
};

// Notes under load, the pressers taking turns.
std::vector<Gaps> gaps_under_load(const PrivateSoundServer &server, const std::vector<Presser *> &pressers)
{
    MonitorRecording monitor(server);
    const CpuLoad load(2);
    std::vector<PressMoment> moments(pressers.size());
    std::vector<Gaps> all(pressers.size());
    for (int n = 0; n < notes; ++n)
        for (std::size_t i = 0; i < pressers.size(); ++i) {
            Presser &presser = *pressers[i];
            presser.hold();
            moments[i].wait();
            const std::size_t from = monitor.size();
            presser.press();
            run_events_until([&] { return presser.ended(); }, 6000);
            run_events_for(300);
            const Delivery d = delivery(monitor.samples(), from, presser.note(), server.resampled());
            all[i].gaps += int(d.gaps);
            all[i].notes_with_gaps += d.gaps > 0;
            all[i].not_whole += !(d.found && d.whole);
        }
    return all;
}

// CPU time in ticks of a process (all its threads), and its threads' context switches.
struct Usage {
    long ticks = 0, switches = 0;
};

Usage usage_of(qint64 pid)
{
    Usage u;
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = stat.readAll().split(')').last().split(' ');
        u.ticks = fields.value(12).toLong() + fields.value(13).toLong(); // utime, stime
    }
    for (const QString &task : QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(QString("/proc/%1/task/%2/status").arg(pid).arg(task));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.contains("ctxt_switches"))
                u.switches += line.split('\t').last().trimmed().toLong();
    }
    return u;
}

Usage usage_of(const std::vector<qint64> &pids)
{
    Usage all;
    for (qint64 pid : pids) {
        const Usage u = usage_of(pid);
        all.ticks += u.ticks;
        all.switches += u.switches;
    }
    return all;
}

int early_in_all = 0;

double least(const Figures &f)
{
    return f.ms.empty() ? 0 : *std::min_element(f.ms.begin(), f.ms.end());
}

void print(const char *what, const PressFigures &program, const PressFigures &reference)
{
    std::printf("  %-44s program %6.1f / %6.1f ms   reference %6.1f / %6.1f ms%s\n", what, program.sound.median(),
                program.sound.worst(), reference.sound.median(), reference.sound.worst(),
                program.silent + reference.silent ? "   (some presses reached no sound)" : "");
    const int early = program.early + reference.early;
    early_in_all += early;
    const int unclocked = program.unclocked + reference.unclocked;
    if (early || unclocked)
        std::printf("    %d sounds timed before their press, %d presses the graph's clock missed: not figures\n", early,
                    unclocked);
    if (!program.monitor_off.ms.empty() || !reference.monitor_off.ms.empty()) {
        Figures off = program.monitor_off;
        off.ms.insert(off.ms.end(), reference.monitor_off.ms.begin(), reference.monitor_off.ms.end());
        std::printf("    the libpulse monitor's time less the graph's: median %+.1f ms, from %+.1f to %+.1f ms\n",
                    off.median(), least(off), off.worst());
    }
}

// Another client keeping the graph running at quantum 1024, as a player on
// the desktop does. A press then waits for the next cycle (up to one, half on
// average) and its note comes out a cycle later: no client can do better.
void measure_kept_graph(const PrivateSoundServer &server, const std::vector<Presser *> &both)
{
    const char *what = "press to first sound, graph kept at 1024";
    constexpr int quantum = 1024;
    auto keeper = std::make_unique<GraphKeeper>(runtime_dir_of(server.address()), PrivateSoundServer::sink, quantum);
    QString state;
    run_events_until([&] { return (state = sink_state(server.address(), PrivateSoundServer::sink)) == "RUNNING"; },
                     3000);
    if (!keeper->connected() || state != "RUNNING") {
        std::printf("  %-44s NOT MEASURED: the keeper %s, and the sink is %s, not RUNNING\n", what,
                    keeper->connected() ? "is connected" : "could not connect", qPrintable(state));
        return;
    }
    run_events_for(500);
    const auto running = [&] { return sink_state(server.address(), PrivateSoundServer::sink) == "RUNNING"; };
    const std::vector<PressFigures> kept = press_to_sound(server, both, presses, 300, running);
    print(what, kept[0], kept[1]);
    if (const int unchecked = kept[0].unchecked + kept[1].unchecked)
        std::printf("    the sink was not RUNNING before %d of its presses: not figures of a kept graph\n", unchecked);
    Figures frames = kept[0].quantum, sound_frames = kept[0].sound_quantum;
    frames.ms.insert(frames.ms.end(), kept[1].quantum.ms.begin(), kept[1].quantum.ms.end());
    sound_frames.ms.insert(sound_frames.ms.end(), kept[1].sound_quantum.ms.begin(), kept[1].sound_quantum.ms.end());
    const double cycle = frames.median() * 1000 / GraphClockCapture::rate;
    std::printf("    the floor there, at a quantum of %.0f frames (%.1f ms): a cycle to wait (%.1f on average, %.1f at "
                "most) and one to come out, %.1f ms median, %.1f at worst\n",
                frames.median(), cycle, cycle / 2, cycle, cycle * 1.5, cycle * 2);
    // A stream that asks for a shorter period makes the graph change its
    // quantum as it starts: its first sound may come in a shorter cycle.
    std::printf("    the graph's cycle before the presses %.0f frames (%.0f to %.0f), that of the first sound %.0f "
                "(%.0f to %.0f)\n",
                frames.median(), least(frames), frames.worst(), sound_frames.median(), least(sound_frames),
                sound_frames.worst());
    // What follows measures an idle graph: the keeper's going must let it stop.
    keeper.reset();
    if (!run_events_until([&] { return !running(); }, 3000))
        std::printf("    the sink still RUNNING 3 s after the keeper left\n");
}

void measure(PrivateSoundServer &server, bool long_run)
{
    std::printf("%s (median / worst)\n", qPrintable(server.name()));
    early_in_all = 0;
    if (server.kind() == SoundServerKind::PulseAudio)
        std::printf("  (first sounds timed at the monitor: the null sink renders each block by its own clock and hands "
                    "it to its monitor in the same step)\n");
    else
        std::printf("  (first sounds timed by the graph's clock: the start of the cycle that carried them)\n");
    Program program;
    Reference reference(server);
    run_events_for(500);
    // The first note of the run: a stream never started, a sink that may sleep.
    const std::vector<Presser *> both{&program, &reference};
    const std::vector<PressFigures> first = press_to_sound(server, both, 1, 300);
    const PressFigures &first_p = first[0], &first_r = first[1];
    print("first press of the run", first_p, first_r);
    const std::vector<PressFigures> idle = press_to_sound(server, both, presses, 300);
    const PressFigures &idle_p = idle[0], &idle_r = idle[1];
    print("press to first sound, idle machine", idle_p, idle_r);
    PressFigures load_p, load_r;
    {
        // The press just after the busy processes start is far the slowest of
        // its series (they are forked from this process), and only the first
        // series would pay for it: they settle before either.
        const CpuLoad load(2);
        run_events_for(2000);
        const std::vector<PressFigures> load_both = press_to_sound(server, both, presses, 300);
        load_p = load_both[0];
        load_r = load_both[1];
    }
    print("press to first sound, both cores busy", load_p, load_r);
    {
        SdlBefore before;
        if (before.usable()) {
            const PressFigures idle_b = press_to_sound(server, {&before}, presses, 300)[0];
            PressFigures load_b;
            {
                const CpuLoad load(2);
                run_events_for(2000);
                load_b = press_to_sound(server, {&before}, presses, 300)[0];
            }
            Figures blocked_b = idle_b.blocked;
            blocked_b.ms.insert(blocked_b.ms.end(), load_b.blocked.ms.begin(), load_b.blocked.ms.end());
            std::printf("  %-44s idle %6.1f / %6.1f ms, both cores busy %6.1f / %6.1f ms, press blocked %5.2f / %5.2f "
                        "ms\n",
                        "before: SDL, a new device per press", idle_b.sound.median(), idle_b.sound.worst(),
                        load_b.sound.median(), load_b.sound.worst(), blocked_b.median(), blocked_b.worst());
            early_in_all += idle_b.early + load_b.early;
        }
    }
    Figures blocked = idle_p.blocked;
    blocked.ms.insert(blocked.ms.end(), load_p.blocked.ms.begin(), load_p.blocked.ms.end());
    Figures blocked_r = idle_r.blocked;
    blocked_r.ms.insert(blocked_r.ms.end(), load_r.blocked.ms.begin(), load_r.blocked.ms.end());
    std::printf("  %-44s program %6.2f / %6.2f ms   reference %6.2f / %6.2f ms\n",
                "the pressing thread blocked (the click's handler)", blocked.median(), blocked.worst(),
                blocked_r.median(), blocked_r.worst());
    Figures player;
    for (int n = 0; n < presses; ++n) {
        run_events_for(300);
        player.ms.push_back(program.player_ms());
        run_events_until([&] { return program.ended(); }, 6000);
    }
    std::printf("  %-44s program %6.2f / %6.2f ms\n", "of which the player (its open and play)", player.median(),
                player.worst());
    {
        BareButton bare;
        PressMoment moment;
        Figures floor;
        bool missed = false;
        const auto series = [&] {
            for (int n = 0; n < presses; ++n) {
                run_events_for(300);
                moment.wait();
                const double ms = bare.click();
                if (ms < 0)
                    missed = true;
                else
                    floor.ms.push_back(ms);
            }
        };
        series();
        {
            const CpuLoad load(2);
            run_events_for(2000);
            series();
        }
        std::printf("  %-44s         %6.2f / %6.2f ms%s\n", "Qt's own part of a click (a bare button)", floor.median(),
                    floor.worst(), missed ? "   (some clicks did not reach the button)" : "");
    }
    // A suspended sink holds the note; the press must return all the same.
    Figures held_p, held_r;
    server.command({"suspend-sink", PrivateSoundServer::sink, "1"});
    for (int n = 0; n < 5; ++n)
        for (auto [presser, figures] : {std::pair{static_cast<Presser *>(&program), &held_p},
                                        std::pair{static_cast<Presser *>(&reference), &held_r}}) {
            run_events_for(300);
            presser->hold();
            const std::int64_t pressed = now_ns();
            presser->press();
            figures->ms.push_back(double(now_ns() - pressed) / 1e6);
        }
    server.command({"suspend-sink", PrivateSoundServer::sink, "0"});
    run_events_until([&] { return program.ended() && reference.ended(); }, 6000);
    std::printf("  %-44s program %6.2f / %6.2f ms   reference %6.2f / %6.2f ms\n",
                "the pressing thread blocked, sink suspended", held_p.median(), held_p.worst(), held_r.median(),
                held_r.worst());
    const std::vector<Gaps> gaps = gaps_under_load(server, both);
    const Gaps &gp = gaps[0], &gr = gaps[1];
    std::printf("  %-44s program %d gaps in %d of %d notes, %d not whole   reference %d gaps in %d, %d not whole\n",
                "gaps in notes, both cores busy", gp.gaps, gp.notes_with_gaps, notes, gp.not_whole, gr.gaps,
                gr.notes_with_gaps, gr.not_whole);
    if (server.kind() == SoundServerKind::PipeWire)
        measure_kept_graph(server, both);
    // Idle: the note ends, then a minute of nothing.
    const long tick_ms = 1000 / sysconf(_SC_CLK_TCK);
    const Usage program0 = usage_of(getpid()), server0 = usage_of(server.pids());
    QEventLoop idle_loop;
    QTimer::singleShot(60000, &idle_loop, &QEventLoop::quit);
    idle_loop.exec();
    const Usage program1 = usage_of(getpid()), server1 = usage_of(server.pids());
    std::printf("  %-44s program %ld ms CPU, %ld context switches; server %ld ms CPU, %ld context switches\n",
                "idle minute (stream kept, corked)", (program1.ticks - program0.ticks) * tick_ms,
                program1.switches - program0.switches, (server1.ticks - server0.ticks) * tick_ms,
                server1.switches - server0.switches);
    std::printf("  (the reference's own idle thread is counted with the program's)\n");
    // Each after its own quiet time, the two taking turns; three times at 30 s.
    for (int quiet_s : long_run ? std::vector<int>{30, 300} : std::vector<int>{30}) {
        const std::vector<PressFigures> after = press_to_sound(server, both, quiet_s == 30 ? 3 : 1, quiet_s * 1000);
        print(qPrintable(QString("first press after %1 s without a note").arg(quiet_s)), after[0], after[1]);
    }
    std::printf("  %-44s %d\n", "sounds timed before their press, all series", early_in_all);
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen unless told otherwise: QT_QPA_PLATFORM=xcb on a display times
    // the click as a window manager delivers it.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    set_up_application();
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures as they come, also into a file
    // A failure (a server that went away) is printed where the figures go; a
    // modal box on the offscreen platform would wait for ever.
    set_failure_sink([](const QString &message) { std::printf("  failure reported: %s\n", qPrintable(message)); });
    bool long_run = false;
    std::vector<SoundServerKind> kinds;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "long")
            long_run = true;
        else if (a == "pulseaudio")
            kinds.push_back(SoundServerKind::PulseAudio);
        else if (a == "pipewire")
            kinds.push_back(SoundServerKind::PipeWire);
    }
    if (kinds.empty())
        kinds = {SoundServerKind::PulseAudio, SoundServerKind::PipeWire};
    for (SoundServerKind kind : kinds) {
        PrivateSoundServer server(kind);
        if (!server.running()) {
            std::printf("%s: not measured (%s)\n", qPrintable(server.name()), qPrintable(server.why_not()));
            continue;
        }
        server.use_in_this_process();
        // A desktop's PulseAudio lets an unused sink sleep (its default.pa
        // loads this); PipeWire's session manager does so by itself.
        if (kind == SoundServerKind::PulseAudio && !server.command({"load-module", "module-suspend-on-idle"}))
            std::printf("PulseAudio: the sink cannot sleep here; its idle figures include it running\n");
        measure(server, long_run);
    }
    return 0;
}
