#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

#include <memory>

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
    // The whole screen as shown, in the screen's device pixels; a null image
    // when none could be taken.
    virtual QImage picture() = 0;
    // The pointer to a point of the screen, in the picture's pixels.
    virtual void move_pointer(QPoint pixel) = 0;
    virtual void left_button(bool down) = 0;
    // A key by its Linux input code (KEY_SPACE, KEY_A... of linux/input-event-codes.h).
    virtual void key(int code, bool down) = 0;
};

// GNOME's mutter or gnome-shell, through its RemoteDesktop and ScreenCast APIs.
std::unique_ptr<Compositor> drive_mutter();
// KDE's kwin, through its fake input and ScreenShot2; with a panel `panel`
// points high along the bottom edge, as Plasma's, where asked.
std::unique_ptr<Compositor> drive_kwin(int panel = 0);
