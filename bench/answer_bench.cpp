// The answer as the user meets it. On a desktop's display (Xvfb with openbox,
// a session bus and a sound server running), at a person's pace on the real
// clock, in « Deux notes avec octave »: Space, 1.2 s, an answer (a or d in
// turn), then a second before the next Space. For each answer: from the key
// to the X server's first report of drawing over the mark; the UI thread's
// CPU in that second (the kernel's count of its time on a core); and, on every
// other answer, the window's slowest reply to a ping sent each 20 ms in that
// second (a ping costs the thread a little, so those seconds are not counted
// for its CPU). Beside it a bare Qt window that shows a mark on the same keys,
// built as its own binary; in turns, blocks of rounds, a new process each.
// Then an idle span's wakeups (every thread's context switches) of the menu,
// a bare window and a bare window with a 1 Hz clock, in turns.
//   answer_bench [pipewire] [rounds N] [blocks N] [idle SECONDS] [NAME=PROGRAM]...
// NAME=PROGRAM adds another build of the program (a "before", say).
#include "x_desktop.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string measure = "the answer";
constexpr int play_to_answer_ms = 1200;
constexpr int after_answer_ms = 1000;
constexpr int ping_every_ms = 20;
constexpr int least_window = 150;
// The menu's « Deux notes avec octave » and the exercise's mark, as their layouts place them.
constexpr int menu_width = 865, exercise_width = 989;
constexpr int button_x = 348 + 250 / 2, button_y = 46 + 36 / 2;
constexpr xcb_rectangle_t mark{582, 234, 50, 50};
constexpr std::uint32_t space_key = 0x20, answer_keys[] = {'a', 'd'};

struct Candidate {
    std::string name;
    std::vector<std::string> command;
    bool program = false; // opens the exercise from its menu
};

struct Answer {
    std::optional<double> mark_ms;
    std::optional<double> cpu_ms;
    std::optional<double> worst_ping_ms;
};

std::int64_t ms(int n)
{
    return std::int64_t(n) * 1'000'000;
}

// The main thread's time on a core so far, in ns.
std::int64_t ui_thread_cpu_ns(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat";
    FILE *file = std::fopen(path.c_str(), "r");
    if (!file)
        return -1;
    long long ns = -1;
    if (std::fscanf(file, "%lld", &ns) != 1)
        ns = -1;
    std::fclose(file);
    return ns;
}

// Every thread's context switches so far: each wakeup is one.
long long context_switches(pid_t pid)
{
    long long total = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        FILE *file =
            std::fopen((tasks + QLatin1Char('/') + task + QStringLiteral("/status")).toLocal8Bit().constData(), "r");
        if (!file)
            continue;
        char line[256];
        long long n = 0;
        while (std::fgets(line, sizeof line, file))
            if (std::sscanf(line, "voluntary_ctxt_switches: %lld", &n) == 1
                || std::sscanf(line, "nonvoluntary_ctxt_switches: %lld", &n) == 1)
                total += n;
        std::fclose(file);
    }
    return total;
}

bool meet(const xcb_rectangle_t &a, const xcb_rectangle_t &b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

xcb_rectangle_t scaled(const xcb_rectangle_t &r, double scale)
{
    return {std::int16_t(r.x * scale), std::int16_t(r.y * scale), std::uint16_t(r.width * scale + 1),
            std::uint16_t(r.height * scale + 1)};
}

struct Opened {
    pid_t pid = 0;
    xcb_window_t window = XCB_NONE;
    double scale = 1; // of the window's layout
};

// The candidate's first window large enough to be a main window, once drawn.
std::optional<Report> first_drawing(XDesktop &desktop, pid_t pid, xcb_window_t other, std::int64_t deadline)
{
    while (now_ns() < deadline && alive(pid)) {
        const Report report = desktop.next(deadline);
        if (report.kind == Report::Drawing && report.window != other && report.geometry.width >= least_window
            && report.geometry.height >= least_window)
            return report;
    }
    return std::nullopt;
}

// Starts the candidate and brings up the window that takes the answers: the
// program's exercise opened by a click in its menu, or the bare window.
Opened open(XDesktop &desktop, const Candidate &candidate)
{
    Opened opened;
    desktop.forget_windows();
    opened.pid = spawn(candidate.command);
    std::optional<Report> shown = first_drawing(desktop, opened.pid, XCB_NONE, now_ns() + ms(30000));
    if (shown && candidate.program) {
        desktop.drain(now_ns() + ms(500));
        const double menu_scale = double(shown->geometry.width) / menu_width;
        desktop.click(shown->window, int(button_x * menu_scale), int(button_y * menu_scale));
        shown = first_drawing(desktop, opened.pid, shown->window, now_ns() + ms(10000));
    }
    if (!shown)
        return opened;
    opened.window = shown->window;
    opened.scale = double(shown->geometry.width) / exercise_width;
    desktop.activate(opened.window);
    desktop.drain(now_ns() + ms(700));
    return opened;
}

Answer answer(XDesktop &desktop, const Opened &opened, int round)
{
    Answer result;
    desktop.key(space_key);
    desktop.drain(now_ns() + ms(play_to_answer_ms));
    const bool pinging = round % 2 == 1;
    const xcb_rectangle_t mark_area = scaled(mark, opened.scale);
    const std::int64_t cpu_before = ui_thread_cpu_ns(opened.pid);
    const std::uint32_t answered = desktop.key(answer_keys[(round / 2) % 2]);
    const std::int64_t start = now_ns();
    const std::int64_t end_of_second = start + ms(after_answer_ms);
    std::map<std::uint32_t, std::int64_t> unanswered; // ping serial → sent
    std::uint32_t serial = 0;
    std::int64_t next_ping = start;
    double worst = 0;
    auto take = [&](const Report &report) {
        if (report.kind == Report::Drawing && report.window == opened.window && !result.mark_ms
            && meet(report.area, mark_area))
            result.mark_ms = double(std::int32_t(report.stamp - answered));
        if (report.kind == Report::Pong && unanswered.count(report.serial)) {
            worst = std::max(worst, double(report.received_ns - unanswered[report.serial]) / 1e6);
            unanswered.erase(report.serial);
        }
    };
    while (now_ns() < end_of_second) {
        if (pinging && now_ns() >= next_ping) {
            desktop.ping(opened.window, ++serial);
            unanswered[serial] = now_ns();
            next_ping += ms(ping_every_ms);
        }
        take(desktop.next(pinging ? std::min(next_ping, end_of_second) : end_of_second));
    }
    const std::int64_t cpu_after = ui_thread_cpu_ns(opened.pid);
    if (!pinging && cpu_before >= 0 && cpu_after >= 0)
        result.cpu_ms = double(cpu_after - cpu_before) / 1e6;
    if (pinging) {
        const std::int64_t give_up_at = now_ns() + ms(3000);
        while (!unanswered.empty() && now_ns() < give_up_at)
            take(desktop.next(give_up_at));
        for (const auto &[_, sent] : unanswered) // never answered: as slow as the wait
            worst = std::max(worst, double(now_ns() - sent) / 1e6);
        result.worst_ping_ms = worst;
    }
    return result;
}

// Wakeups per second of a window left alone, once drawn and settled.
std::optional<double> idle_wakeups(XDesktop &desktop, const Candidate &candidate, int seconds)
{
    desktop.forget_windows();
    const pid_t pid = spawn(candidate.command);
    std::optional<double> rate;
    if (first_drawing(desktop, pid, XCB_NONE, now_ns() + ms(30000))) {
        desktop.drain(now_ns() + ms(2000));
        const long long before = context_switches(pid);
        desktop.drain(now_ns() + ms(seconds * 1000));
        if (alive(pid))
            rate = double(context_switches(pid) - before) / seconds;
    }
    end(pid);
    desktop.drain(now_ns() + ms(400));
    return rate;
}

void print_spread(const std::vector<double> &values, std::size_t of)
{
    if (values.empty()) {
        std::printf(" %20s", "none");
        return;
    }
    const Spread s = spread(values);
    std::printf(" %6.1f %6.1f", s.median, s.max);
    if (values.size() < of)
        std::printf(" [%zu/%zu]", values.size(), of);
    else
        std::printf("        ");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    SoundServerKind sound = SoundServerKind::PulseAudio;
    int rounds = 20, blocks = 2, idle_seconds = 60;
    std::vector<Candidate> candidates = {
        {"bare Qt window", {TONAVELLE_BARE_WINDOW, "answer"}},
        {"Tonavelle absolue", {TONAVELLE_PROGRAM}, true},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool more = i + 1 < argc;
        if (word == "pipewire")
            sound = SoundServerKind::PipeWire;
        else if (word == "rounds" && more)
            rounds = std::max(2, std::atoi(argv[++i]));
        else if (word == "blocks" && more)
            blocks = std::max(1, std::atoi(argv[++i]));
        else if (word == "idle" && more)
            idle_seconds = std::max(1, std::atoi(argv[++i]));
        else if (const std::size_t equals = word.find('='); equals != std::string::npos)
            candidates.push_back({word.substr(0, equals), {word.substr(equals + 1)}, true});
        else
            give_up(measure, "usage: answer_bench [pipewire] [rounds N] [blocks N] [idle SECONDS] [NAME=PROGRAM]...");
    }

    XDesktop desktop(sound, measure);
    std::vector<std::vector<Answer>> answers(candidates.size());
    for (int block = 0; block < blocks; ++block) {
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            const std::size_t i = (k + std::size_t(block)) % candidates.size(); // in turns
            const std::string gone = desktop.not_running();
            if (!gone.empty())
                give_up(measure, gone + " stopped running");
            const Opened opened = open(desktop, candidates[i]);
            if (opened.window == XCB_NONE) {
                end(opened.pid);
                give_up(measure, candidates[i].name + " showed no window to answer in");
            }
            for (int round = 0; round < rounds && alive(opened.pid); ++round)
                answers[i].push_back(answer(desktop, opened, round));
            if (!alive(opened.pid))
                give_up(measure, candidates[i].name + " ended during the answers");
            end(opened.pid);
            desktop.drain(now_ns() + ms(400));
        }
    }

    std::printf("the answer at a person's pace (Space, %.1f s, a or d, %.1f s): Xvfb 1920x1080 with openbox, a "
                "session bus, %s; %d blocks of %d rounds in turns\n",
                play_to_answer_ms / 1000.0, after_answer_ms / 1000.0, desktop.sound_server_name().c_str(), blocks,
                rounds);
    std::printf("  %-22s %-22s %-22s %-22s\n", "", "key -> mark painted", "UI thread CPU", "slowest ping reply");
    std::printf("  %-22s %-22s %-22s %-22s\n", "", "  median    max  (ms)", "  median    max  (ms)",
                "  median    max  (ms)");
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        std::vector<double> marks, cpu, pings;
        std::size_t cpu_rounds = 0, ping_rounds = 0;
        for (const Answer &a : answers[i]) {
            if (a.mark_ms)
                marks.push_back(*a.mark_ms);
            if (a.cpu_ms)
                cpu.push_back(*a.cpu_ms);
            if (a.worst_ping_ms)
                pings.push_back(*a.worst_ping_ms);
            ++(a.worst_ping_ms ? ping_rounds : cpu_rounds);
        }
        std::printf("  %-22s", candidates[i].name.c_str());
        print_spread(marks, answers[i].size());
        print_spread(cpu, cpu_rounds);
        print_spread(pings, ping_rounds);
        std::printf("\n");
    }
    std::printf("  goals: the mark <= 16 ms median; the UI thread <= 2 ms median, <= 10 ms at worst; every ping "
                "answered within 20 ms\n");

    std::vector<Candidate> idle = {
        {"bare Qt window", {TONAVELLE_BARE_WINDOW}},
        {"bare window, 1 Hz clock", {TONAVELLE_BARE_WINDOW, "clock"}},
    };
    for (const Candidate &candidate : candidates)
        if (candidate.program)
            idle.push_back({candidate.name + "'s menu", candidate.command});
    std::printf("idle for %d s, once drawn: wakeups per second (every thread's context switches), in turns\n",
                idle_seconds);
    for (const Candidate &candidate : idle) {
        const std::string gone = desktop.not_running();
        if (!gone.empty())
            give_up(measure, gone + " stopped running");
        const std::optional<double> rate = idle_wakeups(desktop, candidate, idle_seconds);
        if (rate)
            std::printf("  %-30s %6.2f\n", candidate.name.c_str(), *rate);
        else
            std::printf("  %-30s not measured: showed no window or ended\n", candidate.name.c_str());
    }
    return 0;
}
