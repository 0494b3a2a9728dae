#pragma once

#include "display_server.h"

#include <QSize>
#include <QString>

// The desktop this run of the desktop tests has (see desktop_main.cpp).
struct DesktopSettings {
    DisplayServer::Kind kind = DisplayServer::Kind::X11;
    bool wayland = false;    // not openbox on Xvfb, whose X utilities the tests read
    bool compositor = false; // mutter, gnome-shell or kwin, driven through itself
    double scale = 1;        // the compositor's own
    QSize screen;
    QMargins panels;          // openbox's free edges in screen pixels; kwin's bottom panel in points
    bool dejavu_only = false; // the fonts of a desktop without the package's
    QString scheme;           // the colour scheme set, or empty for none
};
const DesktopSettings &desktop_settings();
// Why the desktop could not start, or empty.
QString desktop_unavailable();
// The hand and eye on a compositor's desktop; nullptr on openbox and weston.
class Compositor;
Compositor *compositor();
