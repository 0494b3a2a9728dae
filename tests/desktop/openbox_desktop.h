#pragma once

#include <QImage>
#include <QRect>
#include <QStringList>

#include <vector>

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
