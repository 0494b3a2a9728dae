/*
 * Decides, from the environment and the version of the running Qt, whether Qt is told which
 * display platform to use, and words the message for a session without a display. current_session
 * takes a snapshot, both decisions read only that, and PlatformArguments turns the first into an
 * argument list.
 */
#include "shell/platform.h"

#include <QByteArrayList>
#include <QtGlobal>

#include <cstdio>
#include <cstring>

namespace {

bool on_gnome(const QByteArray &current_desktop)
{
    // The variable may list several names: "ubuntu:GNOME" matches, "GNOME-Classic" alone does not.
    for (const QByteArray &name : current_desktop.split(':'))
        if (name.compare("GNOME", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool qt_before_6_8(const DesktopSession &session)
{
    return session.qt_major < 6 || (session.qt_major == 6 && session.qt_minor < 8);
}

} // namespace

QString platform_for(const DesktopSession &session)
{
    // xcb needs an X display even in a Wayland session; an empty result leaves the choice to Qt.
    if (session.platform_named || !session.wayland || !session.x_display || !on_gnome(session.current_desktop)
        || !qt_before_6_8(session))
        return {};
    return QStringLiteral("xcb");
}

QString no_display_message(const DesktopSession &session)
{
    if (session.platform_named || session.wayland || session.x_display)
        return {};
    return QStringLiteral("Tonavelle absolue ne peut pas s'ouvrir : aucun affichage (ni DISPLAY pour X11, ni "
                          "WAYLAND_DISPLAY pour Wayland). Lancez-le depuis une session de bureau.");
}

DesktopSession current_session()
{
    DesktopSession session;
    // A variable set to nothing counts as unset.
    session.platform_named = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    session.wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    session.x_display = !qEnvironmentVariableIsEmpty("DISPLAY");
    session.current_desktop = qgetenv("XDG_CURRENT_DESKTOP");
    std::sscanf(qVersion(), "%d.%d", &session.qt_major, &session.qt_minor);
    return session;
}

PlatformArguments::PlatformArguments(char *program, const DesktopSession &session)
    : name_("tonavelle"), option_("-platform"), platform_(platform_for(session).toLatin1())
{
    // These pointers lead into the members, so they hold only while this object lives.
    values_.push_back(program ? program : name_.data()); // started with no argv[0]
    if (!platform_.isEmpty()) {
        values_.push_back(option_.data());
        values_.push_back(platform_.data());
    }
    // Counted before the closing null, as for main's argc: 1, or 3 with a platform.
    count_ = int(values_.size());
    values_.push_back(nullptr);
}
