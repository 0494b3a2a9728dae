#pragma once

#include "display_server.h"

#include <QSize>
#include <QString>

// The desktop this run of the desktop tests has (see desktop_main.cpp).
struct DesktopSettings {
    bool wayland = false;
    QSize screen;
    bool dejavu_only = false; // the fonts of a desktop without the package's
};
const DesktopSettings &desktop_settings();
// Why the desktop could not start, or empty.
QString desktop_unavailable();
