#pragma once

#include <QImage>
#include <QMargins>
#include <QRect>
#include <QStringList>

#include <functional>
#include <vector>

class DisplayServer;

// The X desktops' start: an X server of the command made for a display
// (":N"), which is told -displayfd after it; the display's number, or empty
// with the failure set.
QString start_x_server(DisplayServer &server, const QString &name,
                       const std::function<QStringList(const QString &display)> &command);
// openbox on that display, the environment pointed at it, with the margins
// of `area` (the root window's) kept free; false with the failure set.
bool start_window_manager(DisplayServer &server, const QString &display, const QRect &area, const QMargins &panels);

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
