// Start-up as the user meets it. On a desktop's display (Xvfb with openbox, a
// session bus and a sound server running), each start is timed from the
// moment its process is made to the X server's first report of drawing into
// one of its windows (XDamage, stamped by the server's clock): the program, a
// bare Qt window built as its own binary, and the peers that are installed,
// taken in turns, with the peak memory at that moment and, for the program,
// how soon a click on an exercise button 100 ms after that opens the exercise.
//   startup [pipewire] [nopeers] [rounds N] [NAME=PROGRAM]... [window NAME=PROGRAM]...
// NAME=PROGRAM adds another build of the program (a "before", say); "window"
// before it, another window to compare, whose exercise button is not clicked.
#include "x_desktop.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int settle_ms = 400; // between starts, for the server and the window manager
constexpr int click_after_ms = 100;
// The first exercise button's centre in the menu, as its layout places it.
constexpr int exercise_button_x = 481 + 250 / 2;
constexpr int exercise_button_y = 5 + 36 / 2;
// A window this small is no program's main window (a splash's, a leader's).
constexpr int least_window = 150;
const std::string measure = "start-up";

struct Candidate {
    std::string name;
    std::vector<std::string> command;
    bool clicks = false; // the program: its exercise button is clicked
};

struct Start {
    std::optional<double> paint_ms; // from the process's making to the server's first damage
    double rss_mb = 0;
    std::optional<double> open_ms; // from the click to the exercise's first damage
    double report_delay_ms = 0;    // the damage's arrival here, after the server's stamp
};

Start start(XDesktop &desktop, const Candidate &candidate, int timeout_ms)
{
    Start start;
    desktop.forget_windows();
    const std::int64_t made = now_ns();
    const pid_t pid = spawn(candidate.command);
    if (!pid)
        return start;
    xcb_window_t main_window = XCB_NONE;
    std::int64_t click_at = 0;
    std::uint32_t clicked_stamp = 0;
    const std::int64_t deadline = made + std::int64_t(timeout_ms) * 1'000'000;
    while (now_ns() < deadline && alive(pid)) {
        if (click_at && now_ns() >= click_at) {
            clicked_stamp = desktop.click(main_window, exercise_button_x, exercise_button_y);
            click_at = 0;
        }
        const Report report = desktop.next(click_at ? click_at : deadline);
        const bool window = report.kind == Report::Drawing && report.geometry.width >= least_window
                            && report.geometry.height >= least_window;
        if (window && main_window == XCB_NONE) {
            main_window = report.window;
            start.paint_ms = XDesktop::since(made, report.stamp);
            start.report_delay_ms = double(report.received_ns - made) / 1e6 - *start.paint_ms;
            start.rss_mb = peak_rss_mb(pid);
            if (!candidate.clicks)
                break;
            click_at = now_ns() + std::int64_t(click_after_ms) * 1'000'000;
        } else if (window && report.window != main_window && clicked_stamp) {
            start.open_ms = double(std::int32_t(report.stamp - clicked_stamp));
            break;
        }
    }
    end(pid);
    // The windows gone and the window manager done with them.
    desktop.drain(now_ns() + std::int64_t(settle_ms) * 1'000'000);
    return start;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    SoundServerKind sound = SoundServerKind::PulseAudio;
    int rounds = 15;
    std::vector<Candidate> candidates = {
        {"bare Qt window", {TONAVELLE_BARE_WINDOW}},
        {"Tonavelle absolue", {TONAVELLE_PROGRAM}, true},
    };
    bool peers = true;
    auto named = [](const std::string &word, bool clicks) {
        const std::size_t equals = word.find('=');
        return Candidate{word.substr(0, equals), {word.substr(equals + 1)}, clicks};
    };
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool more = i + 1 < argc;
        if (word == "pipewire")
            sound = SoundServerKind::PipeWire;
        else if (word == "nopeers")
            peers = false;
        else if (word == "rounds" && more)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (word == "window" && more && std::strchr(argv[i + 1], '='))
            candidates.push_back(named(argv[++i], false));
        else if (word.find('=') != std::string::npos)
            candidates.push_back(named(word, true));
        else
            give_up(measure,
                    "usage: startup [pipewire] [nopeers] [rounds N] [NAME=PROGRAM]... [window NAME=PROGRAM]...");
    }
    std::vector<std::string> not_measured;
    for (const char *peer : peers ? std::vector<const char *>{"minuet", "solfege"} : std::vector<const char *>{}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(peer));
        if (path.isEmpty())
            not_measured.push_back(std::string(peer) + ": not installed");
        else
            candidates.push_back({peer, {path.toStdString()}});
    }

    XDesktop desktop(sound, measure);
    // A first start of each, not counted: the caches warm, the peers make their settings.
    std::vector<Candidate> measured;
    for (const Candidate &candidate : candidates) {
        if (start(desktop, candidate, 30000).paint_ms)
            measured.push_back(candidate);
        else
            not_measured.push_back(candidate.name + ": showed no window within 30 s");
    }
    if (measured.size() < 2 || measured[0].name != candidates[0].name || measured[1].name != candidates[1].name)
        give_up(measure, "the bare window or the program did not paint");

    std::vector<std::vector<Start>> starts(measured.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < measured.size(); ++k) {
            const std::size_t i = (k + std::size_t(round)) % measured.size(); // in turns
            const std::string gone = desktop.not_running();
            if (!gone.empty())
                give_up(measure, gone + " stopped running");
            starts[i].push_back(start(desktop, measured[i], 20000));
        }
    }

    std::printf("start-up to the first paint, from the X server's damage reports: Xvfb 1920x1080 with openbox, a "
                "session bus, %s; %d rounds in turns\n",
                desktop.sound_server_name().c_str(), rounds);
    std::printf("  %-22s %8s %8s %8s   %-28s %9s\n", "", "median", "min", "max", "ratio to bare: median (min-max)",
                "peak RSS");
    std::vector<double> bare_rss;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        std::vector<double> ms, ratios, to_program, rss, delays;
        for (std::size_t r = 0; r < starts[i].size(); ++r) {
            const Start &s = starts[i][r];
            if (!s.paint_ms)
                continue;
            ms.push_back(*s.paint_ms);
            rss.push_back(s.rss_mb);
            delays.push_back(s.report_delay_ms);
            if (i > 0 && starts[0][r].paint_ms)
                ratios.push_back(*s.paint_ms / *starts[0][r].paint_ms);
            if (!measured[i].clicks && i > 1 && starts[1][r].paint_ms)
                to_program.push_back(*s.paint_ms / *starts[1][r].paint_ms);
        }
        const Spread t = spread(ms), q = spread(ratios), m = spread(rss);
        if (i == 0)
            bare_rss = rss;
        char ratio[64] = "1";
        if (i > 0)
            std::snprintf(ratio, sizeof ratio, "%.2f (%.2f-%.2f)", q.median, q.min, q.max);
        std::printf("  %-22s %5.1f ms %5.1f ms %5.1f ms   %-31s %6.1f MB", measured[i].name.c_str(), t.median, t.min,
                    t.max, ratio, m.median);
        if (i > 0)
            std::printf(" (%+.1f)", m.median - spread(bare_rss).median);
        if (!to_program.empty())
            std::printf("  %.2fx the program", spread(to_program).median);
        if (ms.size() < starts[i].size())
            std::printf("  [%zu of %zu starts painted]", ms.size(), starts[i].size());
        std::printf("\n");
        if (spread(delays).max > 5)
            std::printf("    (a damage report reached the bench up to %.1f ms after its stamp)\n", spread(delays).max);
    }
    std::printf("  goals: the program <= 1.25x the bare window; every peer >= 4x the program; memory <= +10 MB\n");
    for (const std::string &why : not_measured)
        std::printf("  not measured: %s\n", why.c_str());
    for (std::size_t i = 0; i < measured.size(); ++i) {
        if (!measured[i].clicks)
            continue;
        std::vector<double> open;
        for (const Start &s : starts[i])
            if (s.open_ms)
                open.push_back(*s.open_ms);
        const Spread o = spread(open);
        std::printf("a click on an exercise button %d ms after the first paint, to the exercise's first paint: %s "
                    "%.1f ms median (%.1f-%.1f), %zu of %zu opened\n",
                    click_after_ms, measured[i].name.c_str(), o.median, o.min, o.max, open.size(), starts[i].size());
    }
    return 0;
}
