#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <vector>

// A private desktop for the desktop tests, started and stopped by PID: Xvfb with
// the openbox window manager, or a compositor on its headless back-end (weston,
// GNOME's mutter or gnome-shell, KDE's kwin_wayland), each compositor but
// weston on a private session bus of its own. Started before the application,
// since the platform is chosen when it starts.
class DisplayServer {
public:
    enum class Kind { X11, Wayland, Mutter, GnomeShell, Kwin };

    // At `scale`, the compositor's own output scale (mutter, gnome-shell, kwin).
    // On openbox, `panels` keeps the screen's edges free, as a desktop's
    // panels do, in screen pixels: the work area is what is left.
    DisplayServer(Kind kind, QSize screen, double scale = 1, QMargins panels = {});
    ~DisplayServer();
    DisplayServer(const DisplayServer &) = delete;
    DisplayServer &operator=(const DisplayServer &) = delete;

    // Why the desktop could not start; empty once it runs (the environment then
    // points Qt at it).
    const QString &failure() const { return failure_; }
    // Whether it failed for want of what it needs: a program not installed,
    // or a machine it cannot run on. Any other failure is a moment's.
    bool unavailable() const { return unavailable_; }

private:
    void start_x11(QSize screen, QMargins panels);
    void start_wayland(QSize screen);
    void start_mutter(QSize screen, double scale, bool shell);
    void start_kwin(QSize screen, double scale);
    // A private runtime folder, and a session bus in it; false (with the
    // failure set) when either cannot be had.
    bool start_session_bus();
    // The desktop portal, which the bus starts when first asked, serving the
    // desktop's settings; false (with the failure set) when it does not.
    bool wait_for_portal();
    void make_runtime_dir();
    // Waits for a compositor to open its Wayland socket in the runtime folder,
    // then points Qt's Wayland platform at it.
    bool wait_for_socket(pid_t compositor, const QString &socket, const QString &name);
    pid_t spawn(const QStringList &command, const QByteArray &log_name);
    // Spawns the command made for the number of a pipe's write end, and reads
    // the one line it writes there once it is ready: empty when it wrote none
    // within 10 s. `pid` is 0 when it could not start.
    QByteArray spawn_for_line(const std::function<QStringList(const QString &fd)> &command, const QByteArray &log_name,
                              pid_t &pid);

    // The failure, of something this machine does not have.
    void lacks(const QString &why)
    {
        failure_ = why;
        unavailable_ = true;
    }

    QString failure_;
    bool unavailable_ = false;
    QString runtime_dir_;
    std::vector<pid_t> children_;
};

// Shared by the desktops' start-ups (without Qt's process class, which needs the
// application the servers come before).
namespace desktop_process {
// The output of a command, or an empty text when it fails.
QString output_of(const QStringList &command);
bool wait_for(const std::function<bool()> &ready, int ms);
bool running(pid_t pid);
} // namespace desktop_process

// What the X server and its window manager say of a window, read with the X
// utilities (not through Qt).
struct X11Window {
    QRect client; // the client area, in screen pixels
    QRect frame;  // with the frame the window manager reports
    bool iconic;  // WM_STATE
    quint64 transient_for = 0;
};
X11Window x11_window(quint64 id);
QRect x11_work_area(); // _NET_WORKAREA, what the panels leave
quint64 x11_active_window();
std::vector<quint64> x11_stacking(); // bottom first
// The whole screen as the X server holds it; a null image when none could be read.
QImage x11_screen_picture();
// Runs an X utility (xdotool, wmctrl) on the test's display; returns its exit code.
int x11_tool(const QStringList &command);
