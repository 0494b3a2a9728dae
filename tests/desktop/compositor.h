#pragma once

#include "desktops.h"

#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// A window as the compositor itself tells of it, in its logical coordinates.
struct ToldWindow {
    QString caption;
    qint64 pid = 0;
    QRectF frame, client; // the frame with its title bar; what the program draws
    QRectF work_area;     // what the panels leave of its screen
    bool active = false, minimized = false;
    int stacking = -1; // its place from the bottom, or -1
};

// A monitor as the compositor lays it out, in its logical coordinates.
struct ToldMonitor {
    QRectF geometry;
    QRectF work_area; // what its panels leave of it
    double scale = 1;
    // Its picture's size in device pixels; where empty, its geometry's times
    // its scale (a compositor laying its monitors out in physical pixels says).
    QSize pixels;
};

// A user's hand and eye on a compositor's desktop, through the compositor
// itself: the pointer and keys it is given reach the windows as a person's
// would, and its pictures are what the screen shows. Made once the application
// runs, on the desktop's session bus.
class Compositor {
public:
    virtual ~Compositor() = default;

    // Why the compositor cannot be driven, or empty.
    virtual QString failure() const = 0;
    // Whether for want of what it needs (not installed, or a machine it
    // cannot run on), not for a moment's reason.
    virtual bool unavailable() const { return false; }
    // Whether it shows its screen in pictures; where not, its windows are
    // judged by what it tells of them.
    virtual bool takes_pictures() const { return true; }
    // The whole screen as shown, in the screen's device pixels; a null image
    // when none could be taken.
    virtual QImage picture() = 0;
    // Every window it manages, bottom first, where it tells them; empty when
    // it cannot.
    virtual std::optional<std::vector<ToldWindow>> windows() { return std::nullopt; }
    // The pointer to a point of the screen, in the picture's pixels.
    virtual void move_pointer(QPoint pixel) = 0;

    // Where a second monitor was asked for: the monitors as laid out now, the
    // first first; empty where it cannot tell.
    virtual std::vector<ToldMonitor> monitors() { return {}; }
    // One monitor's picture, in its device pixels, as picture() is the first's.
    virtual QImage picture_of(int monitor) { return monitor == 0 ? picture() : QImage(); }
    // The pointer to a point of a monitor, in its picture's pixels.
    virtual void move_pointer_on(int monitor, QPoint pixel)
    {
        if (monitor == 0)
            move_pointer(pixel);
    }
    // Takes the second monitor away, as pulling its cable does; false where
    // the desktop cannot.
    virtual bool unplug_second() { return false; }
    virtual void left_button(bool down) = 0;
    // A key by its Linux input code (KEY_SPACE, KEY_A... of linux/input-event-codes.h).
    virtual void key(int code, bool down) = 0;
};

// openbox on Xorg's dummy outputs, through the X server's test extension.
std::unique_ptr<Compositor> drive_xorg(const DisplayServer &server, const DesktopSettings &settings);
// GNOME's mutter or gnome-shell, through its RemoteDesktop and ScreenCast APIs.
std::unique_ptr<Compositor> drive_mutter(const DisplayServer &server, const DesktopSettings &settings);
// KDE's kwin, through its fake input and ScreenShot2 or its scripts; with a
// panel along the bottom edge, as Plasma's, where the settings' bottom
// margin asks for one (its height in points).
std::unique_ptr<Compositor> drive_kwin(const DisplayServer &server, const DesktopSettings &settings);
