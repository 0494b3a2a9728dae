// What the user hears, measured at a private sound server's output (the null
// sink's monitor): silent gaps in notes played while both cores are busy, and
// the time from a real click on the play button to the first sound.
//   sound_bench          gaps at 256 frames and at the player's size, click to sound
//   sound_bench sweep [latency=ms] [block=samples] [pulseaudio|pipewire] [frames...]
//                        gaps under load for a range of buffer sizes
//   sound_bench latency [latency=ms] [pulseaudio|pipewire] [frames...]
//                        click to sound (at the player's server latency)
//   sound_bench idle     CPU and wake-ups over 60 s idle, device kept and closed
#include "../tests/sound_server.h"
#include "program.h"
#include "shell/failure.h"
#include "ui_U_jouer1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <pulse/simple.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr int notes_per_size = 20;
constexpr int presses = 20;
bool verbose = false;                            // where each gap lies, and each press's figure
int gap_block = MonitorRecording::desktop_block; // the monitor's block when counting gaps

std::int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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

// The program's two windows on an exercise on La and Ré, its player set up as
// the measurement asks.
struct Exercise {
    explicit Exercise(int buffer_frames, int idle_close_ms = MediaPlayer::default_idle_close_ms,
                      int server_latency_ms = MediaPlayer::default_server_latency_ms)
    {
        app_folder = TONAVELLE_MEDIA_DIR "/";
        exercise_type = 2;
        player().buffer_frames = buffer_frames;
        player().server_latency_ms = server_latency_ms;
        player().idle_close_ms = idle_close_ms;
        windows.exercise.show();
        run_events_for(50);
    }
    ~Exercise() { windows.exercise.hide(); }

    MediaPlayer &player() { return *windows.exercise.ui->MediaPlayer2; }

    // A press of the play button as the platform delivers a mouse click.
    void click_play()
    {
        QPushButton *play = windows.exercise.ui->Button1;
        QWidget *window = play->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, play->mapTo(window, play->rect().center()));
    }

    std::vector<std::int16_t> current_recording() const { return wav_samples(app_folder + current_sound + ".wav"); }

    ProgramWindows windows;
};

struct Gaps {
    int notes = 0, notes_with_gaps = 0, gaps = 0, not_whole = 0;
    double inserted_ms = 0;
};

// Plays whole notes, one after the other, and compares each with its file.
Gaps gaps_in_notes(const PrivateSoundServer &server, int buffer_frames, int server_latency_ms, int notes, bool loaded)
{
    MonitorRecording monitor(server, gap_block);
    Exercise exercise(buffer_frames, MediaPlayer::default_idle_close_ms, server_latency_ms);
    Gaps g;
    const auto load = loaded ? std::make_unique<CpuLoad>(2) : nullptr;
    for (int n = 0; n < notes; ++n) {
        const std::size_t from = monitor.size();
        bool ended = false;
        const auto connection = QObject::connect(&exercise.player(), &MediaPlayer::notified,
                                                 [&] { ended = !exercise.player().is_playing(); });
        exercise.click_play();
        run_events_until([&] { return ended; }, 6000);
        QObject::disconnect(connection);
        run_events_for(250); // the server's own latency: let the end arrive
        const std::vector<std::int16_t> capture = monitor.samples();
        const Delivery d = delivery(capture, from, exercise.current_recording());
        if (verbose && d.gaps > 0) {
            std::size_t first = from;
            while (first < capture.size() && capture[first] == 0)
                ++first;
            for (std::size_t i = first; i < capture.size();) {
                std::size_t j = i;
                while (j < capture.size() && capture[j] == 0)
                    ++j;
                if (j - i >= 32 && j < capture.size())
                    std::printf("    note %d: %5.1f ms of silence %7.1f ms into it\n", n + 1,
                                1000.0 * double(j - i) / rate, 1000.0 * double(i - first) / rate);
                i = j + 1;
            }
        }
        ++g.notes;
        g.gaps += int(d.gaps);
        g.notes_with_gaps += d.gaps > 0 ? 1 : 0;
        g.not_whole += d.found && d.whole ? 0 : 1;
        g.inserted_ms += 1000.0 * double(d.inserted) / rate;
    }
    return g;
}

struct Latency {
    std::vector<double> ms;
    double median() const
    {
        auto s = ms;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[s.size() / 2];
    }
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// From the click to the first sound at the monitor. Between presses the note
// is stopped and the monitor falls silent again; `pause_ms` is how long the
// program then stays idle before the next press.
// `handler`, when given, gets how long each click kept the window from its
// next event (a key pressed meanwhile waits that long).
Latency click_to_sound(const PrivateSoundServer &server, int buffer_frames, int idle_close_ms, int pause_ms,
                       int server_latency_ms = MediaPlayer::default_server_latency_ms, Latency *handler = nullptr)
{
    MonitorRecording monitor(server);
    Exercise exercise(buffer_frames, idle_close_ms, server_latency_ms);
    Latency l;
    for (int n = -1; n < presses; ++n) { // press -1 warms the recording up; it is not counted
        run_events_for(pause_ms);
        const std::size_t from = monitor.size();
        const std::int64_t clicked = now_ns();
        exercise.click_play();
        if (handler && n >= 0)
            handler->ms.push_back(double(now_ns() - clicked) / 1e6);
        const std::size_t first = monitor.wait_for_sound(from, 2000);
        if (first == MonitorRecording::npos) {
            std::printf("  press %d: no sound at the monitor\n", n + 1);
            continue;
        }
        if (n >= 0)
            l.ms.push_back(double(monitor.arrival_ns(first) - clicked) / 1e6);
        if (verbose && n >= 0)
            std::printf("    press %d: %.1f ms\n", n + 1, l.ms.back());
        exercise.player().Stop();
        run_events_for(150);
    }
    return l;
}

// The old measurement: from the click to the first samples SDL takes from the
// player, on SDL's dummy device.
Latency click_to_device_dummy(int buffer_frames)
{
    qputenv("SDL_AUDIODRIVER", "dummy");
    Exercise exercise(buffer_frames);
    Latency l;
    for (int n = 0; n < presses; ++n) {
        run_events_for(20);
        const std::int64_t clicked = now_ns();
        exercise.click_play();
        while (exercise.player().position() == 0)
            usleep(20);
        l.ms.push_back(double(now_ns() - clicked) / 1e6);
        exercise.player().Stop();
    }
    return l;
}

// A reference beside the player: a bare libpulse client that, at each press,
// connects a new stream at the player's server latency and writes the
// recording as fast as the server takes it.
Latency bare_client_to_sound(const PrivateSoundServer &server)
{
    const std::vector<std::int16_t> note = wav_samples(TONAVELLE_MEDIA_DIR "/a4.wav");
    const QByteArray user_latency = qgetenv("PULSE_LATENCY_MSEC");
    qputenv("PULSE_LATENCY_MSEC", QByteArray::number(MediaPlayer::default_server_latency_ms));
    MonitorRecording monitor(server);
    Latency l;
    for (int n = -1; n < presses; ++n) {
        run_events_for(100);
        const std::size_t from = monitor.size();
        std::atomic<bool> stop{false};
        const std::int64_t pressed = now_ns();
        std::thread writer([&] {
            const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 1};
            int error = 0;
            pa_simple *stream = pa_simple_new(server.address().constData(), "tonavelle-reference", PA_STREAM_PLAYBACK,
                                              nullptr, "note", &spec, nullptr, nullptr, &error);
            if (!stream)
                return;
            for (std::size_t i = 0; i < note.size() && !stop; i += 256)
                pa_simple_write(stream, note.data() + i, std::min<std::size_t>(256, note.size() - i) * 2, &error);
            pa_simple_free(stream);
        });
        const std::size_t first = monitor.wait_for_sound(from, 2000);
        stop = true;
        writer.join();
        if (first != MonitorRecording::npos && n >= 0)
            l.ms.push_back(double(monitor.arrival_ns(first) - pressed) / 1e6);
        run_events_for(150);
    }
    if (user_latency.isNull())
        qunsetenv("PULSE_LATENCY_MSEC");
    else
        qputenv("PULSE_LATENCY_MSEC", user_latency);
    return l;
}

std::vector<SoundServerKind> servers()
{
    return {SoundServerKind::PulseAudio, SoundServerKind::PipeWire};
}

void print_gaps(const char *label, int frames, int latency_ms, const Gaps &g)
{
    const QByteArray server = latency_ms > 0 ? QByteArray::number(latency_ms) + " ms" : QByteArray("its own");
    std::printf("  %-14s %5d frames (%5.1f ms), server latency %-7s: %3d gaps in %d of %d notes, %7.1f ms of "
                "silence inserted, %d notes not whole\n",
                label, frames, 1000.0 * frames / rate, server.constData(), g.gaps, g.notes_with_gaps, g.notes,
                g.inserted_ms, g.not_whole);
}

// Runs the measurement through each kind of server that starts here, and says
// why for each that does not.
void for_each_server(const std::vector<SoundServerKind> &kinds,
                     const std::function<void(PrivateSoundServer &)> &measure)
{
    for (SoundServerKind kind : kinds) {
        PrivateSoundServer server(kind);
        if (!server.running()) {
            std::printf("%s: not measured (%s)\n", qPrintable(server.name()), qPrintable(server.why_not()));
            continue;
        }
        server.use_in_this_process();
        measure(server);
    }
}

void standard_run()
{
    const int chosen = MediaPlayer::default_buffer_frames;
    const Latency dummy = click_to_device_dummy(chosen);
    std::printf("SDL dummy driver, click to first samples taken by SDL (the old figure): median %.1f ms, worst "
                "%.1f ms\n",
                dummy.median(), dummy.worst());
    for_each_server(servers(), [&](PrivateSoundServer &server) {
        std::printf("%s, both cores loaded by two busy processes:\n", qPrintable(server.name()));
        print_gaps("old setting", 256, 0, gaps_in_notes(server, 256, 0, notes_per_size, true));
        print_gaps("player's", chosen, MediaPlayer::default_server_latency_ms,
                   gaps_in_notes(server, chosen, MediaPlayer::default_server_latency_ms, notes_per_size, true));
        Latency handler;
        const Latency quiet = click_to_sound(server, chosen, MediaPlayer::default_idle_close_ms, 100,
                                             MediaPlayer::default_server_latency_ms, &handler);
        std::printf("  click to sound at the monitor, %zu presses: median %.1f ms, worst %.1f ms\n", quiet.ms.size(),
                    quiet.median(), quiet.worst());
        std::printf("  the click's handler returned after: median %.1f ms, worst %.1f ms\n", handler.median(),
                    handler.worst());
        const Latency reopened = click_to_sound(server, chosen, 200, 500);
        std::printf("  the same, each press after the idle device was closed: median %.1f ms, worst %.1f ms\n",
                    reopened.median(), reopened.worst());
        const Latency reference = bare_client_to_sound(server);
        std::printf("  a bare libpulse client, a new stream per press, the same latency: median %.1f ms, worst "
                    "%.1f ms\n",
                    reference.median(), reference.worst());
    });
}

void sweep(const std::vector<int> &sizes, int latency_ms, const std::vector<SoundServerKind> &kinds)
{
    for_each_server(kinds, [&](PrivateSoundServer &server) {
        std::printf("%s, both cores loaded:\n", qPrintable(server.name()));
        for (int frames : sizes)
            print_gaps("", frames, latency_ms, gaps_in_notes(server, frames, latency_ms, notes_per_size, true));
    });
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

void idle()
{
    const long tick_ms = 1000 / sysconf(_SC_CLK_TCK);
    PrivateSoundServer server;
    if (!server.running()) {
        std::printf("PulseAudio: not measured (%s)\n", qPrintable(server.why_not()));
        return;
    }
    server.use_in_this_process();
    const QByteArray closed =
        QByteArray("device closed after ") + QByteArray::number(MediaPlayer::default_idle_close_ms / 1000.0) + " s";
    const struct {
        const char *label;
        int idle_close_ms;
    } cases[] = {{"device kept open, paused", 24 * 3600 * 1000},
                 {closed.constData(), MediaPlayer::default_idle_close_ms}};
    for (const auto &c : cases) {
        Exercise exercise(MediaPlayer::default_buffer_frames, c.idle_close_ms);
        exercise.click_play();
        run_events_for(3000); // the note ends
        for (int window = 0; window < 2; ++window) {
            const Usage program0 = usage_of(getpid()), server0 = usage_of(server.pids());
            QEventLoop idle_loop; // the program's own loop, asleep but for its timers
            QTimer::singleShot(60000, &idle_loop, &QEventLoop::quit);
            idle_loop.exec();
            const Usage program1 = usage_of(getpid()), server1 = usage_of(server.pids());
            std::printf("%-26s idle minute %d: program %4ld ms CPU, %6ld context switches; server %4ld ms CPU, "
                        "%6ld context switches\n",
                        c.label, window + 1, (program1.ticks - program0.ticks) * tick_ms,
                        program1.switches - program0.switches, (server1.ticks - server0.ticks) * tick_ms,
                        server1.switches - server0.switches);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    set_up_application();
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures as they come, also into a file
    verbose = qEnvironmentVariableIsSet("SOUND_BENCH_VERBOSE");
    // A failure (a server that went away) is printed where the figures go; a
    // modal box on the offscreen platform would wait for ever.
    set_failure_sink([](const QString &message) { std::printf("  failure reported: %s\n", qPrintable(message)); });
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    // Arguments after the mode: frame sizes, a server kind or two, latency=ms.
    std::vector<int> sizes;
    std::vector<SoundServerKind> kinds;
    int latency_ms = -1;
    for (int i = 2; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a.startsWith("latency="))
            latency_ms = a.mid(8).toInt();
        else if (a.startsWith("block="))
            gap_block = a.mid(6).toInt();
        else if (a == "pulseaudio")
            kinds.push_back(SoundServerKind::PulseAudio);
        else if (a == "pipewire")
            kinds.push_back(SoundServerKind::PipeWire);
        else
            sizes.push_back(a.toInt());
    }
    if (kinds.empty())
        kinds = servers();
    if (mode == "sweep") {
        if (sizes.empty())
            sizes = {256, 512, 768, 1024, 1536, 2048};
        sweep(sizes, std::max(latency_ms, 0), kinds);
    } else if (mode == "latency") {
        if (sizes.empty())
            sizes = {MediaPlayer::default_buffer_frames};
        for_each_server(kinds, [&](PrivateSoundServer &server) {
            for (int frames : sizes) {
                const int latency = latency_ms >= 0 ? latency_ms : MediaPlayer::default_server_latency_ms;
                const Latency l = click_to_sound(server, frames, MediaPlayer::default_idle_close_ms, 100, latency);
                std::printf("%s, %d frames, server latency %d ms: click to sound median %.1f ms, worst %.1f ms\n",
                            qPrintable(server.name()), frames, latency, l.median(), l.worst());
            }
        });
    } else if (mode == "idle")
        idle();
    else
        standard_run();
    return 0;
}
