// openbox on Xvfb: an X server of its own and a window manager, whose
// windows' frames, stacking and work area the X utilities read, and whose
// panels are the margins openbox keeps free.
#include "openbox_desktop.h"

#include "display_server.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>

#include <fcntl.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace desktop_process;

namespace {

// The display's lock file, as every X server takes one, held by the tests for
// their Xvfb; false where the number is held. A lock left by a process gone
// is taken over, as the X servers do.
bool lock_display(const QString &path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_EXCL, 0444);
        if (fd >= 0) {
            const QByteArray pid = QByteArray::number(getpid()).rightJustified(10, ' ') + '\n';
            const bool written = write(fd, pid.constData(), size_t(pid.size())) == pid.size();
            close(fd);
            return written;
        }
        QFile held(path);
        const pid_t holder = held.open(QIODevice::ReadOnly) ? pid_t(held.readAll().trimmed().toInt()) : 0;
        if (holder <= 0 || kill(holder, 0) == 0 || errno != ESRCH || !QFile::remove(path))
            return false;
    }
    return false;
}

} // namespace

// An X server on a display of the high numbers, its lock held by the tests:
// Xvfb or Xorg that writes its display once it answers (-displayfd) takes no
// lock itself, and the Xwayland of a compositor starting beside it, which
// takes the lowest number free by its lock, could otherwise get the same one.
// A number whose sockets another server holds (one of another root, whose
// locks lie elsewhere) makes the server end without a word; another is tried.
QString start_x_server(DisplayServer &server, const QString &name,
                       const std::function<QStringList(const QString &display)> &command)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString number = QString::number(200 + (getpid() + attempt * 37) % 800);
        const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(number);
        if (!lock_display(lock))
            continue;
        server.remove_at_end(lock);
        pid_t pid = 0;
        const QByteArray told = server.spawn_for_line(
            [&](const QString &fd) {
                return command(QChar(':') + number) + QStringList{QStringLiteral("-displayfd"), fd};
            },
            name.toLower(), pid);
        if (!pid)
            return {};
        if (told == number.toLatin1())
            return number;
    }
    server.fail(QStringLiteral("%1 did not start (see %2)").arg(name, server.log_path(name.toLower())));
    return {};
}

bool start_window_manager(DisplayServer &server, const QString &display, const QRect &area, const QMargins &panels)
{
    qputenv("DISPLAY", (QChar(':') + display).toLatin1());
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Its settings but for the margins it keeps free, where panels would be.
    QFile settings(server.run_file(QStringLiteral("openbox.xml")));
    if (!settings.open(QIODevice::WriteOnly)
        || settings.write(QStringLiteral("<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><margins><top>%1</top>"
                                         "<bottom>%2</bottom><left>%3</left><right>%4</right></margins>"
                                         "</openbox_config>\n")
                              .arg(panels.top())
                              .arg(panels.bottom())
                              .arg(panels.left())
                              .arg(panels.right())
                              .toLatin1())
               < 0) {
        server.fail(QStringLiteral("cannot write ") + settings.fileName());
        return false;
    }
    settings.close();
    const pid_t wm = server.spawn({QStringLiteral("openbox"), QStringLiteral("--config-file"), settings.fileName()},
                                  QStringLiteral("openbox"));
    if (!wm)
        return false;
    // The window manager is in charge once it names itself on the root window.
    const bool managing = wait_for(
        [wm] {
            return !running(wm)
                   || output_of({QStringLiteral("xprop"), QStringLiteral("-root"),
                                 QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                          .contains(QStringLiteral("window id"));
        },
        10000);
    if (!managing || !running(wm)) {
        server.fail(QStringLiteral("openbox did not take the display (see %1)")
                        .arg(server.log_path(QStringLiteral("openbox"))));
        return false;
    }
    // Its work area told before the program starts, as a session's panels
    // have it: Qt reads it once, at its start.
    if (!wait_for([&] { return x11_work_area() == area.marginsRemoved(panels); }, 10000)) {
        server.fail(QStringLiteral("openbox did not keep its margins free in _NET_WORKAREA"));
        return false;
    }
    return true;
}

void start_openbox(DisplayServer &server, const DesktopSettings &desktop)
{
    const QSize screen = desktop.screen;
    const QString size = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
    const QString number = start_x_server(server, QStringLiteral("Xvfb"), [&](const QString &display) {
        return QStringList{QStringLiteral("Xvfb"), display, QStringLiteral("-screen"),
                           QStringLiteral("0"),    size,    QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")};
    });
    if (!number.isEmpty())
        start_window_manager(server, number, QRect(QPoint(), screen), desktop.panels);
}

X11Window x11_window(quint64 id)
{
    X11Window w{};
    const QString info = output_of({QStringLiteral("xwininfo"), QStringLiteral("-id"), QString::number(id)});
    auto number = [&](const char *label) {
        const QRegularExpression re(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)"));
        return re.match(info).captured(1).toInt();
    };
    w.client =
        QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
    const QString props = output_of({QStringLiteral("xprop"), QStringLiteral("-id"), QString::number(id),
                                     QStringLiteral("_NET_FRAME_EXTENTS"), QStringLiteral("WM_STATE"),
                                     QStringLiteral("WM_TRANSIENT_FOR")});
    const auto extents =
        QRegularExpression(QStringLiteral("_NET_FRAME_EXTENTS\\(CARDINAL\\) = (\\d+), (\\d+), (\\d+), (\\d+)"))
            .match(props);
    w.frame = extents.hasMatch() ? w.client.adjusted(-extents.captured(1).toInt(), -extents.captured(3).toInt(),
                                                     extents.captured(2).toInt(), extents.captured(4).toInt())
                                 : w.client;
    w.iconic = props.contains(QStringLiteral("window state: Iconic"));
    const auto transient =
        QRegularExpression(QStringLiteral("WM_TRANSIENT_FOR\\(WINDOW\\): window id # (0x[0-9a-f]+)")).match(props);
    if (transient.hasMatch())
        w.transient_for = transient.captured(1).toULongLong(nullptr, 16);
    return w;
}

QRect x11_work_area()
{
    const auto area =
        QRegularExpression(QStringLiteral("_NET_WORKAREA\\(CARDINAL\\) = (\\d+), (\\d+), (\\d+), (\\d+)"))
            .match(output_of({QStringLiteral("xprop"), QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}));
    return area.hasMatch() ? QRect(area.captured(1).toInt(), area.captured(2).toInt(), area.captured(3).toInt(),
                                   area.captured(4).toInt())
                           : QRect();
}

quint64 x11_active_window()
{
    const QString p =
        output_of({QStringLiteral("xprop"), QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    const auto m = QRegularExpression(QStringLiteral("window id # (0x[0-9a-f]+)")).match(p);
    return m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : 0;
}

std::vector<quint64> x11_stacking()
{
    const QString p =
        output_of({QStringLiteral("xprop"), QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    std::vector<quint64> ids;
    for (const auto &m : QRegularExpression(QStringLiteral("0x[0-9a-f]+")).globalMatch(p))
        ids.push_back(m.captured(0).toULongLong(nullptr, 16));
    return ids;
}

QImage x11_screen_picture()
{
    // The root window's pixels as the server holds them (GetImage), in the
    // screen's visual: xwd dumps Xvfb's 24-bit root in a packing of its own.
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

int x11_tool(const QStringList &command)
{
    const int status = system((shell_words(command) + " >/dev/null 2>&1").constData());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
