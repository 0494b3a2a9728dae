#pragma once

#include "desktops.h"

#include <QString>

// The desktop this run of the desktop tests has (see desktop_main.cpp).
const DesktopSettings &desktop_settings();
// Why the desktop could not start, or empty.
QString desktop_unavailable();
// The hand and eye on a compositor's desktop; nullptr where the tests do not
// act through the compositor (openbox, weston).
Compositor *compositor();
