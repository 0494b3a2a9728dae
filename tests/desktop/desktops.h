#pragma once

#include <QMargins>
#include <QSize>
#include <QString>

#include <memory>
#include <span>
#include <string_view>

class Compositor;
class DisplayServer;
struct DesktopKind;

// What a run asks of its desktop.
struct DesktopSettings {
    const DesktopKind *kind = nullptr;
    QSize screen;
    double scale = 1; // the compositor's own output scale, or Qt's where the desktop scales nothing
    // On openbox the screen's edges kept free in screen pixels, as panels keep
    // them; on KWin the bottom one, a panel's height in points.
    QMargins panels;
    bool dejavu_only = false; // the fonts of a desktop without the package's
    QString scheme;           // the colour scheme set, or empty for none
    QString run_name;         // names the folder of its logs, one per run at a time
    // A second monitor, right of the first with their tops level, where the
    // run asks for one (beside WxH[@S]): its size in device pixels and the
    // compositor's scale for it. Empty for none.
    QSize second;
    double second_scale = 1;
};

// A desktop of the tier: a file of its own (its start, and its driver where
// the tests act through the compositor) and a row in desktops.cpp. A new one
// is also a row of the matrix in CMakeLists.txt and its packages in
// scripts/install-deps.
struct DesktopKind {
    const char *name; // as the command line and the ctest cases name it
    // Starts it with the server's tools, and points the environment (and so
    // the application made next) at it; the failure stays on the server.
    void (*start)(DisplayServer &server, const DesktopSettings &settings);
    // The hand and eye on it, once the application runs on it; nullptr where
    // the tests do not act through the compositor.
    std::unique_ptr<Compositor> (*drive)(const DisplayServer &server, const DesktopSettings &settings);
    // The X server and its window manager tell the windows' frames, stacking
    // and work area, read with the X utilities.
    bool told_by_x_server;
    // The compositor scales its output; elsewhere Qt scales the windows itself.
    bool scales_output;
    // GNOME's compositor, which frames Qt's windows itself through Xwayland.
    bool gnome;
};

std::span<const DesktopKind> desktop_kinds();
// The desktop of that name, or nullptr.
const DesktopKind *desktop_kind(std::string_view name);
