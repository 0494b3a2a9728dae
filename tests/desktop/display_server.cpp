#include "display_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Quoted for the shell: every word, whatever it holds.
QByteArray shell_words(const QStringList &command)
{
    QByteArray line;
    for (const QString &word : command)
        line += " '" + word.toLocal8Bit().replace('\'', "'\\''") + "'";
    return line;
}

} // namespace

namespace desktop_process {

QString output_of(const QStringList &command)
{
    FILE *pipe = popen((shell_words(command) + " 2>/dev/null").constData(), "r");
    if (!pipe)
        return {};
    QByteArray out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, qsizetype(n));
    return pclose(pipe) == 0 ? QString::fromLocal8Bit(out) : QString();
}

bool wait_for(const std::function<bool()> &ready, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!ready()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

bool running(pid_t pid)
{
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

} // namespace desktop_process

using namespace desktop_process;

DisplayServer::DisplayServer(Kind kind, QSize screen, double scale, QMargins panels)
{
    switch (kind) {
    case Kind::X11:
        start_x11(screen, panels);
        break;
    case Kind::Wayland:
        start_wayland(screen);
        break;
    case Kind::Mutter:
        start_mutter(screen, scale, false);
        break;
    case Kind::GnomeShell:
        start_mutter(screen, scale, true);
        break;
    case Kind::Kwin:
        start_kwin(screen, scale);
        break;
    }
}

DisplayServer::~DisplayServer()
{
    // The window manager or compositor's clients first, the server last.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        kill(*it, SIGTERM);
        if (!wait_for([pid = *it] { return !running(pid); }, 3000)) {
            kill(*it, SIGKILL);
            waitpid(*it, nullptr, 0);
        }
    }
    if (!runtime_dir_.isEmpty())
        QDir(runtime_dir_).removeRecursively();
}

pid_t DisplayServer::spawn(const QStringList &command, const QByteArray &log_name)
{
    const QString program = QStandardPaths::findExecutable(command.first());
    if (program.isEmpty()) {
        lacks(command.first() + QStringLiteral(" is not installed"));
        return 0;
    }
    std::vector<QByteArray> args;
    for (const QString &a : command)
        args.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray log = QDir::temp().filePath(QString::fromLatin1(log_name)).toLocal8Bit();
    const QByteArray path = program.toLocal8Bit();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Ended with the tests, also when they end abruptly (a sanitizer's abort).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        const int out = open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execve(path.constData(), argv.data(), environ);
        _exit(127);
    }
    if (pid < 0) {
        failure_ = command.first() + QStringLiteral(" could not start: ") + QString::fromLocal8Bit(strerror(errno));
        return 0;
    }
    children_.push_back(pid);
    return pid;
}

QByteArray DisplayServer::spawn_for_line(const std::function<QStringList(const QString &fd)> &command,
                                         const QByteArray &log_name, pid_t &pid)
{
    int fds[2];
    if (pipe(fds) != 0) {
        failure_ = QStringLiteral("no pipe");
        pid = 0;
        return {};
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    pid = spawn(command(QString::number(fds[1])), log_name);
    close(fds[1]);
    QByteArray line;
    if (pid) {
        pollfd ready{fds[0], POLLIN, 0};
        char c;
        while (poll(&ready, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            line.append(c);
    }
    close(fds[0]);
    return line;
}

void DisplayServer::start_x11(QSize screen, QMargins panels)
{
    // Xvfb picks a free display and writes its number down the pipe.
    const QString size = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
    pid_t xvfb = 0;
    const QByteArray number = spawn_for_line(
        [&](const QString &fd) {
            return QStringList{QStringLiteral("Xvfb"),      QStringLiteral("-displayfd"), fd,
                               QStringLiteral("-screen"),   QStringLiteral("0"),          size,
                               QStringLiteral("-nolisten"), QStringLiteral("tcp")};
        },
        "tonavelle-desktop-xvfb.log", xvfb);
    if (!xvfb)
        return;
    if (number.isEmpty()) {
        failure_ = QStringLiteral("Xvfb did not start (see tonavelle-desktop-xvfb.log in the temporary folder)");
        return;
    }
    qputenv("DISPLAY", ":" + number);
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Its settings but for the margins it keeps free, where panels would be.
    QFile settings(QDir::temp().filePath(QStringLiteral("tonavelle-desktop-openbox-%1.xml").arg(getpid())));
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
        failure_ = QStringLiteral("cannot write ") + settings.fileName();
        return;
    }
    settings.close();
    const pid_t wm = spawn({QStringLiteral("openbox"), QStringLiteral("--config-file"), settings.fileName()},
                           "tonavelle-desktop-openbox.log");
    if (!wm)
        return;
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
        failure_ = QStringLiteral("openbox did not take the display (see tonavelle-desktop-openbox.log)");
        return;
    }
    // Its work area told before the program starts, as a session's panels
    // have it: Qt reads it once, at its start.
    const QRect area = QRect(QPoint(), screen).marginsRemoved(panels);
    if (!wait_for([&] { return x11_work_area() == area; }, 10000))
        failure_ = QStringLiteral("openbox did not keep its margins free in _NET_WORKAREA");
}

void DisplayServer::make_runtime_dir()
{
    runtime_dir_ = QDir::temp().filePath(QStringLiteral("tonavelle-wayland-%1").arg(getpid()));
    QDir().mkpath(runtime_dir_);
    QFile::setPermissions(runtime_dir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime_dir_.toLocal8Bit());
}

void DisplayServer::start_wayland(QSize screen)
{
    make_runtime_dir();
    const QString socket = QStringLiteral("wayland-tonavelle");
    const pid_t weston =
        spawn({QStringLiteral("weston"), QStringLiteral("--backend=headless-backend.so"),
               QStringLiteral("--socket=") + socket, QStringLiteral("--idle-time=0"),
               QStringLiteral("--width=%1").arg(screen.width()), QStringLiteral("--height=%1").arg(screen.height())},
              "tonavelle-desktop-weston.log");
    if (weston)
        wait_for_socket(weston, socket, QStringLiteral("weston"));
}

bool DisplayServer::wait_for_socket(pid_t compositor, const QString &socket, const QString &name)
{
    const QString path = runtime_dir_ + QChar('/') + socket;
    if (!wait_for([&] { return !running(compositor) || QFile::exists(path); }, 20000) || !running(compositor)) {
        failure_ = name + QStringLiteral(" did not start (see tonavelle-desktop-%1.log)").arg(name);
        return false;
    }
    qputenv("WAYLAND_DISPLAY", socket.toLocal8Bit());
    qunsetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", "wayland");
    return true;
}

bool DisplayServer::start_session_bus()
{
    make_runtime_dir();
    // The bus writes its address down the pipe once it listens.
    pid_t bus = 0;
    const QByteArray address = spawn_for_line(
        [](const QString &fd) {
            return QStringList{QStringLiteral("dbus-daemon"), QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=") + fd};
        },
        "tonavelle-desktop-bus.log", bus);
    if (!bus)
        return false;
    if (address.isEmpty()) {
        failure_ = QStringLiteral("the session bus did not start (see tonavelle-desktop-bus.log)");
        return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return true;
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
