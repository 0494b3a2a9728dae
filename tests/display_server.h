#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <vector>

// A private desktop for the desktop tests, started and stopped by PID: Xvfb with
// the openbox window manager, or the weston compositor on its headless back-end.
// Started before the application, since the platform is chosen when it starts.
class DisplayServer {
public:
    enum class Kind { X11, Wayland };

    DisplayServer(Kind kind, QSize screen);
    ~DisplayServer();
    DisplayServer(const DisplayServer &) = delete;
    DisplayServer &operator=(const DisplayServer &) = delete;

    // Why the desktop could not start; empty once it runs (the environment then
    // points Qt at it).
    const QString &failure() const { return failure_; }

private:
    void start_x11(QSize screen);
    void start_wayland(QSize screen);
    pid_t spawn(const QStringList &command, const QByteArray &log_name);

    QString failure_;
    QString runtime_dir_;
    std::vector<pid_t> children_;
};

// What the X server and its window manager say of a window, read with the X
// utilities (not through Qt).
struct X11Window {
    QRect client; // the client area, in screen pixels
    QRect frame;  // with the frame the window manager reports
    bool iconic;  // WM_STATE
    quint64 transient_for = 0;
};
X11Window x11_window(quint64 id);
quint64 x11_active_window();
std::vector<quint64> x11_stacking(); // bottom first
// Runs an X utility (xdotool, wmctrl) on the test's display; returns its exit code.
int x11_tool(const QStringList &command);
