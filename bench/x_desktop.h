#pragma once

// A desktop's display for the benchmarks, as a user's session has one: Xvfb
// with openbox, a session bus and a private sound server, in a home of its
// own. The top-level windows of every client started later are watched: each
// drawing into them is reported with the X server's stamp, and the bench
// clicks, types and pings them as a person and a window manager do.

#include "../tests/sound/sound_server.h"

#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

void sleep_ms(int ms);
// Says on stdout what was not measured, and why; exits with status 1.
[[noreturn]] void give_up(const std::string &measure, const std::string &why);

// A process of its own group, its output discarded; 0 when it could not be made.
pid_t spawn(const std::vector<std::string> &command);
bool alive(pid_t pid);
void end(pid_t pid); // its whole group
double peak_rss_mb(pid_t pid);

struct Spread {
    double median = 0, min = 0, max = 0;
};
Spread spread(std::vector<double> values);

// What the display told the bench.
struct Report {
    enum Kind { Nothing, Drawing, Pong } kind = Nothing;
    xcb_window_t window = XCB_NONE;
    std::uint32_t stamp = 0;      // a drawing's, by the server's clock (ms)
    xcb_rectangle_t area{};       // what a drawing changed, in the window
    xcb_rectangle_t geometry{};   // the window's own
    std::uint32_t serial = 0;     // a pong's, as its ping gave it
    std::int64_t received_ns = 0; // here, on the steady clock
};

class XDesktop {
public:
    XDesktop(SoundServerKind sound, const std::string &measure);
    ~XDesktop();
    XDesktop(const XDesktop &) = delete;
    XDesktop &operator=(const XDesktop &) = delete;

    // The helper that stopped, if one did; empty while all run.
    std::string not_running() const;
    std::string sound_server_name() const { return sound_server_.name().toStdString(); }

    // Forgets the windows watched so far (those of clients that ended).
    void forget_windows() { windows_.clear(); }
    // The next report, or Nothing at the deadline (steady clock, ns).
    Report next(std::int64_t until_ns);
    // Reads and drops what comes until then.
    void drain(std::int64_t until_ns);

    // A click at a point of a window; the server's time of the press.
    std::uint32_t click(xcb_window_t window, int x, int y);
    // A key pressed and released; the server's time of the press.
    std::uint32_t key(std::uint32_t keysym);
    // Asks the window manager to give a window the focus, as a pager does.
    void activate(xcb_window_t window);
    // A _NET_WM_PING to a window; its client answers with a Pong of this serial.
    void ping(xcb_window_t window, std::uint32_t serial);

    // The server's stamp, in ms after a moment of the steady clock, which is
    // the X server's too.
    static double since(std::int64_t moment_ns, std::uint32_t stamp);

private:
    bool managed();
    void watch(const xcb_create_notify_event_t &created);
    xcb_atom_t atom(const char *name);
    std::uint32_t server_time_now();

    PrivateSoundServer sound_server_;
    QTemporaryDir home_;
    pid_t xvfb_ = 0;
    pid_t bus_ = 0;
    pid_t window_manager_ = 0;
    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    std::uint32_t id_mask_ = 0;
    std::uint8_t damage_event_ = 0;
    xcb_atom_t protocols_ = XCB_NONE, ping_ = XCB_NONE, active_window_ = XCB_NONE;
    std::set<std::uint32_t> not_watched_; // the desktop's own clients' id bases
    std::set<xcb_window_t> windows_;
};
