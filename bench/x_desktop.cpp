/*
 * Brings up a private X display with its session bus, window manager and sound server, then sends
 * synthetic input to the programs on it and turns their drawings and pongs into Reports. The
 * constructor starts the helpers in order, exporting each address before the next one needs it,
 * and leaves through give_up when one is missing. From then on next() alone reads the event queue:
 * it also registers new windows, so windows are noticed only while next() or drain() runs. click()
 * and key() return server-clock milliseconds, which since() sets against steady-clock nanoseconds.
 */
#include "x_desktop.h"

#include <xcb/damage.h>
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
#include <thread>

extern char **environ;

namespace {

// Marks the bench's own pings, so the window manager's pongs are told apart.
constexpr std::uint32_t ping_mark = 0x7be4c4;

// Starts a command given a pipe's write end, and reads the one line it writes
// there once it is ready.
std::string spawn_for_line(const std::vector<std::string> &command_before_fd, const std::string &option, pid_t &pid)
{
    int ends[2];
    if (pipe(ends) != 0)
        return {};
    // The child must inherit the write end, whose number it is told, but not this one.
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> command = command_before_fd;
    // With write end 6, "--print-address=" becomes "--print-address=6", while an empty option
    // gives "6" as a word of its own, as -displayfd expects.
    command.push_back(option + std::to_string(ends[1]));
    pid = spawn(command);
    // While this copy stayed open, a child that died without writing would never show as end of
    // file below.
    close(ends[1]);
    std::string line;
    const std::int64_t deadline = now_ns() + 10'000'000'000;
    pollfd readable{ends[0], POLLIN, 0};
    while (pid && line.find('\n') == std::string::npos && now_ns() < deadline) {
        // Short waits let the loop look at its deadline again even when the child stays silent.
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

} // namespace

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void give_up(const std::string &measure, const std::string &why)
{
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    std::printf("%s not measured: %s\n", measure.c_str(), why.c_str());
    std::exit(1);
}

// Descriptors made without close-on-exec stay open in the process.
pid_t spawn(const std::vector<std::string> &command)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes the child the leader of a new group numbered by its own pid, which end()
    // relies on to signal the whole group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char *> argv;
    // The pointers borrow the strings of command, which must stay unchanged until the spawn call
    // returns.
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns an error number on failure; it becomes pid 0, which alive() and end()
    // take as no process.
    return failed ? 0 : pid;
}

bool alive(pid_t pid)
{
    // waitpid gives 0 only while a child of this process still runs. Once it has exited, this call
    // reaps it, and later calls fail, which also reads as not alive.
    return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
}

void end(pid_t pid)
{
    // A pid of 0 must not reach kill, where it would mean the caller's own group.
    if (pid <= 0)
        return;
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

double peak_rss_mb(pid_t pid)
{
    FILE *status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return 0;
    char line[256];
    double kb = 0;
    // VmHWM is the peak resident size in kB, so 204800 gives 200. A process without that line
    // gives 0.
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %lf", &kb) == 1)
            break;
    std::fclose(status);
    return kb / 1024;
}

Spread spread(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Sorted values 1, 3, 10 give 3; 1, 3, 4, 10 give (3 + 4) / 2 = 3.5.
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

XDesktop::XDesktop(SoundServerKind sound, const std::string &measure) : sound_server_(sound)
{
    if (!sound_server_.running())
        give_up(measure, "the sound server did not start: " + sound_server_.why_not().toStdString());
    sound_server_.use_in_this_process();
    // The programs find a desktop session, not the session this runs in.
    setenv("HOME", home_.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home_.path() + "/config").toLocal8Bit().constData(), 1);
    setenv("XDG_SESSION_TYPE", "x11", 1);
    // Left set, these could send a Qt program to the outer session's display or to another
    // platform plugin instead of Xvfb.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");

    // Xvfb picks a free display number itself and writes it once it is ready: "99" becomes the
    // DISPLAY ":99".
    const std::string display =
        spawn_for_line({"Xvfb", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-displayfd"}, "", xvfb_);
    if (display.empty())
        give_up(measure, "Xvfb did not start (is it installed?)");
    setenv("DISPLAY", (":" + display).c_str(), 1);
    const std::string bus = spawn_for_line({"dbus-daemon", "--session", "--nofork"}, "--print-address=", bus_);
    if (bus.empty())
        give_up(measure, "the session bus did not start (is dbus-daemon installed?)");
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

    connection_ = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even on failure, so the error has to be asked for.
    if (xcb_connection_has_error(connection_))
        give_up(measure, "cannot reach the display");
    const xcb_setup_t *setup = xcb_get_setup(connection_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    id_mask_ = setup->resource_id_mask;
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    const xcb_query_extension_reply_t *test = xcb_get_extension_data(connection_, &xcb_test_id);
    if (!damage || !damage->present || !test || !test->present)
        give_up(measure, "the display has no DAMAGE or XTEST extension");
    // The server assigns extension event numbers at run time, so this one cannot be a constant in
    // next().
    damage_event_ = damage->first_event + XCB_DAMAGE_NOTIFY;
    // DAMAGE wants the client to announce its version before other requests; the answer itself is
    // not used.
    free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
    protocols_ = atom("WM_PROTOCOLS");
    ping_ = atom("_NET_WM_PING");
    active_window_ = atom("_NET_ACTIVE_WINDOW");

    window_manager_ = spawn({"openbox"});
    const std::int64_t deadline = now_ns() + 10'000'000'000;
    // Stops early if openbox has exited, for instance because it could not take the display.
    while (!managed() && alive(window_manager_) && now_ns() < deadline)
        sleep_ms(20);
    if (!managed())
        give_up(measure, "openbox did not take the display (is it installed?)");
    // Every client there now is the desktop's: only the ones started later are watched.
    not_watched_.insert(setup->resource_id_base);
    if (auto *tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr)) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        // Clearing the low bits leaves the base that all ids of one client share: with mask
        // 0x1fffff, 0x400007 gives 0x400000. Windows the same client makes later are thus left out
        // too.
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            not_watched_.insert(children[i] & ~id_mask_);
        free(tree);
    }
    // New windows, and the clients' pongs, which Qt sends to the root for
    // whoever selects its structure's changes.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    // xcb buffers requests; unsent, the selection could reach the server after a program's first
    // window was created.
    xcb_flush(connection_);
}

XDesktop::~XDesktop()
{
    // The display goes last, after its clients. The temporary home and the sound server are
    // members, so they outlive this body.
    if (connection_)
        xcb_disconnect(connection_);
    end(window_manager_);
    end(bus_);
    end(xvfb_);
}

std::string XDesktop::not_running() const
{
    // Xvfb is asked first because its end takes openbox down too, and the cause should be named,
    // not the consequence.
    if (!alive(xvfb_))
        return "Xvfb";
    if (!alive(window_manager_))
        return "openbox";
    if (!alive(bus_))
        return "the session bus";
    // Signal 0 only tests that a process exists, and unlike alive() does not need it to be a child
    // of this one.
    for (qint64 pid : sound_server_.pids())
        if (kill(pid_t(pid), 0) != 0)
            return "the sound server";
    return {};
}

Report XDesktop::next(std::int64_t until_ns)
{
    for (;;) {
        // Tried before any wait, since a reply read elsewhere may have left events in xcb's own
        // queue, which poll cannot see. Queued events are therefore returned even after the
        // deadline.
        xcb_generic_event_t *event = xcb_poll_for_event(connection_);
        if (!event) {
            const std::int64_t left = until_ns - now_ns();
            if (left <= 0 || xcb_connection_has_error(connection_))
                return {};
            pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
            // The added millisecond keeps a remainder below 1 ms from becoming a zero wait that
            // spins: 2.5 ms left waits 3. Longer waits are cut to 50 ms.
            poll(&readable, 1, int(std::min<std::int64_t>(left / 1'000'000 + 1, 50)));
            continue;
        }
        Report report;
        report.received_ns = now_ns();
        // The top bit marks events sent by another client, as pongs are: 0xa1 becomes 0x21,
        // XCB_CLIENT_MESSAGE.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            watch(*reinterpret_cast<xcb_create_notify_event_t *>(event));
        } else if (type == XCB_DESTROY_NOTIFY) {
            windows_.erase(reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window);
        } else if (type == damage_event_) {
            const auto *damage = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            // Damage objects stay after forget_windows(), so drawings into windows no longer
            // listed are dropped here.
            if (windows_.count(damage->drawable)) {
                report.kind = Report::Drawing;
                report.window = damage->drawable;
                report.stamp = damage->timestamp;
                report.area = damage->area;
                report.geometry = damage->geometry;
            }
        } else if (type == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            // A pong is the ping's own message sent back to the root, so the pinged window is read
            // from the data, not from the event's window field.
            if (message->type == protocols_ && message->data.data32[0] == ping_
                && message->data.data32[4] == ping_mark) {
                report.kind = Report::Pong;
                report.window = message->data.data32[2];
                report.serial = message->data.data32[3];
            }
        }
        free(event);
        if (report.kind != Report::Nothing)
            return report;
    }
}

void XDesktop::drain(std::int64_t until_ns)
{
    // next() returns at each report, so it is called again until the time is up; new windows are
    // still registered meanwhile.
    while (now_ns() < until_ns)
        next(until_ns);
}

std::uint32_t XDesktop::click(xcb_window_t window, int x, int y)
{
    // XTEST moves the pointer in root coordinates. No reply, as for a window already gone, means
    // no click and 0.
    auto *at = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, std::int16_t(x), std::int16_t(y)), nullptr);
    if (!at)
        return 0;
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, at->dst_x, at->dst_y, 0);
    free(at);
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // The round trip sits between press and release, so the time belongs to the press alone and
    // the release is sent only after the reply.
    const std::uint32_t pressed = server_time_now();
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection_);
    return pressed;
}

std::uint32_t XDesktop::key(std::uint32_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto *map = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, std::uint8_t(count)), nullptr);
    if (!map)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
    std::uint8_t code = 0;
    // Only the first keysym of each keycode is compared, the one typed without modifiers, so a
    // keysym found only with Shift gives 0. With 7 keysyms per keycode and a lowest code of 8, i =
    // 30 reads syms[210] and means code 38.
    for (int i = 0; i < count && !code; ++i)
        if (syms[i * map->keysyms_per_keycode] == keysym)
            code = std::uint8_t(setup->min_keycode + i);
    free(map);
    if (!code)
        return 0;
    xcb_test_fake_input(connection_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    const std::uint32_t pressed = server_time_now();
    xcb_test_fake_input(connection_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection_);
    return pressed;
}

void XDesktop::activate(xcb_window_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = active_window_;
    message.data.data32[0] = 2; // from a pager: the window manager does not second-guess it
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Window managers listen on the root with these masks; the window to activate is named inside
    // the message.
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection_);
}

void XDesktop::ping(xcb_window_t window, std::uint32_t serial)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols_;
    message.data.data32[0] = ping_;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = window;
    message.data.data32[3] = serial;
    message.data.data32[4] = ping_mark;
    // With an empty event mask the server delivers to the client that created the window, whatever
    // events it selected.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    xcb_flush(connection_);
}

double XDesktop::since(std::int64_t moment_ns, std::uint32_t stamp)
{
    const auto moment_ms = std::uint32_t(moment_ns / 1'000'000);
    // The signed difference stays right when the 32-bit milliseconds wrap. For a moment of
    // 5'000'700'000 ns and a stamp of 5003, 3 - 0.7 gives 2.3 ms.
    return double(std::int32_t(stamp - moment_ms)) - double(moment_ns % 1'000'000) / 1e6;
}

bool XDesktop::managed()
{
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    auto *property = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    // One 32-bit window id is 4 bytes; an absent property or one of another type has length 0.
    const bool set = property && xcb_get_property_value_length(property) == 4;
    free(property);
    return check != XCB_NONE && set;
}

// A top-level window of a new client: the server reports every rectangle drawn into it.
void XDesktop::watch(const xcb_create_notify_event_t &created)
{
    // openbox's frames are also new children of the root, and their id base keeps them out.
    // Override-redirect windows, such as menus and tooltips, are skipped as well.
    if (created.parent != root_ || created.override_redirect || not_watched_.count(created.window & ~id_mask_))
        return;
    const xcb_damage_damage_t damage = xcb_generate_id(connection_);
    // At the raw level events keep coming without the damage having to be subtracted after each
    // one.
    xcb_damage_create(connection_, damage, created.window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(connection_);
    windows_.insert(created.window);
}

xcb_atom_t XDesktop::atom(const char *name)
{
    auto *reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    if (!reply)
        return XCB_NONE;
    const xcb_atom_t found = reply->atom;
    free(reply);
    return found;
}

// A round trip: its reply's moment, halfway, stands for the request's.
std::uint32_t XDesktop::server_time_now()
{
    const std::int64_t asked = now_ns();
    // Requests are handled in order, so this reply also shows that the input sent before it has
    // been processed.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return std::uint32_t(((asked + now_ns()) / 2) / 1'000'000);
}
