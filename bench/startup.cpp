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
#include "../tests/sound_server.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

constexpr int settle_ms = 400; // between starts, for the server and the window manager
constexpr int click_after_ms = 100;
// The first exercise button's centre in the menu, as its layout places it.
constexpr int exercise_button_x = 481 + 250 / 2;
constexpr int exercise_button_y = 5 + 36 / 2;
// A window this small is no program's main window (a splash's, a leader's).
constexpr int least_window = 150;

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

[[noreturn]] void give_up(const std::string &why)
{
    std::fprintf(stderr, "startup: %s\n", why.c_str());
    std::printf("start-up not measured: %s\n", why.c_str());
    std::exit(1);
}

// A process of its own group, its output discarded; descriptors made without
// close-on-exec stay open in it.
pid_t spawn(const std::vector<std::string> &command)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char *> argv;
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed ? 0 : pid;
}

bool alive(pid_t pid)
{
    return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
}

void end(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Starts a command given a pipe's write end, and reads the one line it writes
// there once it is ready.
std::string spawn_for_line(const std::vector<std::string> &command_before_fd, const std::string &option, pid_t &pid)
{
    int ends[2];
    if (pipe(ends) != 0)
        return {};
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> command = command_before_fd;
    command.push_back(option + std::to_string(ends[1]));
    pid = spawn(command);
    close(ends[1]);
    std::string line;
    const std::int64_t deadline = now_ns() + 10'000'000'000;
    pollfd readable{ends[0], POLLIN, 0};
    while (pid && line.find('\n') == std::string::npos && now_ns() < deadline) {
        if (poll(&readable, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t got = read(ends[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        line.append(buffer, std::size_t(got));
    }
    close(ends[0]);
    return line.substr(0, line.find('\n'));
}

double peak_rss_mb(pid_t pid)
{
    FILE *status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %lf", &kb) == 1)
            break;
    std::fclose(status);
    return kb / 1024;
}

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

// The desktop: the display, its window manager, a session bus; the windows of
// every new client watched for their first drawing.
class Desktop {
public:
    explicit Desktop(SoundServerKind sound) : sound_server_(sound)
    {
        if (!sound_server_.running())
            give_up("the sound server did not start: " + sound_server_.why_not().toStdString());
        sound_server_.use_in_this_process();
        // The programs find a desktop session, not the session this runs in.
        setenv("HOME", home_.path().toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", (home_.path() + "/config").toLocal8Bit().constData(), 1);
        setenv("XDG_SESSION_TYPE", "x11", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");

        const std::string display =
            spawn_for_line({"Xvfb", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-displayfd"}, "", xvfb_);
        if (display.empty())
            give_up("Xvfb did not start (is it installed?)");
        setenv("DISPLAY", (":" + display).c_str(), 1);
        const std::string bus = spawn_for_line({"dbus-daemon", "--session", "--nofork"}, "--print-address=", bus_);
        if (bus.empty())
            give_up("the session bus did not start (is dbus-daemon installed?)");
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_))
            give_up("cannot reach the display");
        const xcb_setup_t *setup = xcb_get_setup(connection_);
        root_ = xcb_setup_roots_iterator(setup).data->root;
        id_mask_ = setup->resource_id_mask;
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(connection_, &xcb_damage_id);
        const xcb_query_extension_reply_t *test = xcb_get_extension_data(connection_, &xcb_test_id);
        if (!damage || !damage->present || !test || !test->present)
            give_up("the display has no DAMAGE or XTEST extension");
        damage_event_ = damage->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));

        window_manager_ = spawn({"openbox"});
        std::int64_t deadline = now_ns() + 10'000'000'000;
        while (!managed() && alive(window_manager_) && now_ns() < deadline)
            sleep_ms(20);
        if (!managed())
            give_up("openbox did not take the display (is it installed?)");
        // Every client there now is the desktop's: only the ones started later are watched.
        not_watched_.insert(setup->resource_id_base);
        if (auto *tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr)) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                not_watched_.insert(children[i] & ~id_mask_);
            free(tree);
        }
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }

    ~Desktop()
    {
        if (connection_)
            xcb_disconnect(connection_);
        end(window_manager_);
        end(bus_);
        end(xvfb_);
    }

    // Every helper the bench started still running.
    std::string not_running() const
    {
        if (!alive(xvfb_))
            return "Xvfb";
        if (!alive(window_manager_))
            return "openbox";
        if (!alive(bus_))
            return "the session bus";
        for (qint64 pid : sound_server_.pids())
            if (kill(pid_t(pid), 0) != 0)
                return "the sound server";
        return {};
    }

    std::string sound_server_name() const { return sound_server_.name().toStdString(); }

    Start start(const Candidate &candidate, int timeout_ms)
    {
        Start start;
        windows_.clear();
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
                clicked_stamp = click(main_window);
                click_at = 0;
            }
            xcb_generic_event_t *event = next_event(click_at ? click_at : deadline);
            if (!event)
                continue;
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY)
                watch(*reinterpret_cast<xcb_create_notify_event_t *>(event));
            else if (type == XCB_DESTROY_NOTIFY)
                windows_.erase(reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window);
            else if (type == damage_event_) {
                const auto *damage = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                const bool window = windows_.count(damage->drawable) && damage->geometry.width >= least_window
                                    && damage->geometry.height >= least_window;
                if (window && main_window == XCB_NONE) {
                    main_window = damage->drawable;
                    start.paint_ms = since(made, damage->timestamp);
                    start.report_delay_ms = double(now_ns() - made) / 1e6 - *start.paint_ms;
                    start.rss_mb = peak_rss_mb(pid);
                    if (!candidate.clicks) {
                        free(event);
                        break;
                    }
                    click_at = now_ns() + std::int64_t(click_after_ms) * 1'000'000;
                } else if (window && damage->drawable != main_window && clicked_stamp) {
                    start.open_ms = double(std::int32_t(damage->timestamp - clicked_stamp));
                    free(event);
                    break;
                }
            }
            free(event);
        }
        end(pid);
        // The windows gone and the window manager done with them.
        const std::int64_t quiet = now_ns() + std::int64_t(settle_ms) * 1'000'000;
        while (now_ns() < quiet)
            free(next_event(quiet));
        return start;
    }

private:
    bool managed()
    {
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        auto *atom =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 1, sizeof name - 1, name), nullptr);
        if (!atom)
            return false;
        const xcb_atom_t check = atom->atom;
        free(atom);
        auto *property = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root_, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool set = property && xcb_get_property_value_length(property) == 4;
        free(property);
        return check != XCB_NONE && set;
    }

    // A top-level window of a new client: the server reports every drawing into it.
    void watch(const xcb_create_notify_event_t &created)
    {
        if (created.parent != root_ || created.override_redirect || not_watched_.count(created.window & ~id_mask_))
            return;
        const xcb_damage_damage_t damage = xcb_generate_id(connection_);
        xcb_damage_create(connection_, damage, created.window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(connection_);
        windows_.insert(created.window);
    }

    // The server's stamp, in ms after the moment given on this machine's
    // monotonic clock, which is the X server's too.
    static double since(std::int64_t made_ns, std::uint32_t stamp)
    {
        const auto made_ms = std::uint32_t(made_ns / 1'000'000);
        return double(std::int32_t(stamp - made_ms)) - double(made_ns % 1'000'000) / 1e6;
    }

    // Moves the pointer over the exercise button and clicks it; the server's
    // time of the press.
    std::uint32_t click(xcb_window_t window)
    {
        auto *at = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root_, exercise_button_x, exercise_button_y),
            nullptr);
        if (!at)
            return 0;
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, at->dst_x, at->dst_y, 0);
        free(at);
        xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // A round trip after the press: its reply's moment stands for the press's.
        const std::int64_t asked = now_ns();
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        return std::uint32_t(((asked + now_ns()) / 2) / 1'000'000);
    }

    xcb_generic_event_t *next_event(std::int64_t until_ns)
    {
        for (;;) {
            if (xcb_generic_event_t *event = xcb_poll_for_event(connection_))
                return event;
            const std::int64_t left = until_ns - now_ns();
            if (left <= 0 || xcb_connection_has_error(connection_))
                return nullptr;
            pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&readable, 1, int(std::min<std::int64_t>(left / 1'000'000 + 1, 50)));
        }
    }

    PrivateSoundServer sound_server_;
    QTemporaryDir home_;
    pid_t xvfb_ = 0;
    pid_t bus_ = 0;
    pid_t window_manager_ = 0;
    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    std::uint32_t id_mask_ = 0;
    std::uint8_t damage_event_ = 0;
    std::set<std::uint32_t> not_watched_; // the clients' id bases
    std::set<xcb_window_t> windows_;
};

struct Spread {
    double median = 0, min = 0, max = 0;
};

Spread spread(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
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
            give_up("usage: startup [pipewire] [nopeers] [rounds N] [NAME=PROGRAM]... [window NAME=PROGRAM]...");
    }
    std::vector<std::string> not_measured;
    for (const char *peer : peers ? std::vector<const char *>{"minuet", "solfege"} : std::vector<const char *>{}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(peer));
        if (path.isEmpty())
            not_measured.push_back(std::string(peer) + ": not installed");
        else
            candidates.push_back({peer, {path.toStdString()}});
    }

    Desktop desktop(sound);
    // A first start of each, not counted: the caches warm, the peers make their settings.
    std::vector<Candidate> measured;
    for (const Candidate &candidate : candidates) {
        if (desktop.start(candidate, 30000).paint_ms)
            measured.push_back(candidate);
        else
            not_measured.push_back(candidate.name + ": showed no window within 30 s");
    }
    if (measured.size() < 2 || measured[0].name != candidates[0].name || measured[1].name != candidates[1].name)
        give_up("the bare window or the program did not paint");

    std::vector<std::vector<Start>> starts(measured.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < measured.size(); ++k) {
            const std::size_t i = (k + std::size_t(round)) % measured.size(); // in turns
            const std::string gone = desktop.not_running();
            if (!gone.empty())
                give_up(gone + " stopped running");
            starts[i].push_back(desktop.start(measured[i], 20000));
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
