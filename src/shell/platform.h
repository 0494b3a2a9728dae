#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// What the session says of the desktop, read before the application starts.
struct DesktopSession {
    bool platform_named = false;    // QT_QPA_PLATFORM: the user's choice, kept
    bool wayland = false;           // a Wayland display to connect to
    bool x_display = false;         // an X server beside it (Xwayland)
    QByteArray current_desktop;     // XDG_CURRENT_DESKTOP, a colon-separated list
    int qt_major = 0, qt_minor = 0; // the Qt the program runs on
};

// The Qt platform to ask for, or empty for Qt's own choice. On GNOME's Wayland,
// Qt before 6.8 draws its own grey title bar, lets the compositor place the
// exercise anywhere, loses the keyboard to a click on the blocked menu and is
// told nothing of the room the top bar leaves; through Xwayland, GNOME frames,
// places and ties the windows itself and tells the work area. So also at a
// fractional scale, where mutter draws Xwayland's windows scaled up, softer.
QString platform_for(const DesktopSession &session);

// What to tell a user who started the program with no desktop display to
// show it on (Qt would abort, advising to reinstall); empty when there is one
// or a platform was named.
QString no_display_message(const DesktopSession &session);

// The session this process runs in.
DesktopSession current_session();

// The arguments the application is made with: the program's name, and the
// platform chosen for this desktop when Qt's own choice would not do.
class PlatformArguments {
public:
    PlatformArguments(char *program, const DesktopSession &session);
    int &count() { return count_; }
    char **values() { return values_.data(); }

private:
    QByteArray name_, option_, platform_;
    std::vector<char *> values_;
    int count_ = 0;
};
