/*
 * Starts, watches and ends the processes of one run's private desktop. The constructor empties the
 * log folder and hands itself to the kind's start function, which calls back into the spawning and
 * waiting methods here. Failures are kept as text for the caller to read, not thrown. What later
 * programs need to find the desktop goes into this process's environment, which spawned children
 * receive too.
 */
#include "display_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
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

namespace desktop_process {

// Inside single quotes the shell treats everything literally except the quote itself, so each one
// closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
QByteArray shell_words(const QStringList &command)
{
    QByteArray line;
    for (const QString &word : command)
        line += " '" + word.toLocal8Bit().replace('\'', "'\\''") + "'";
    return line;
}

QString output_of(const QStringList &command)
{
    FILE *pipe = popen((shell_words(command) + " 2>/dev/null").constData(), "r");
    if (!pipe)
        return {};
    QByteArray out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, qsizetype(n));
    // A non-zero exit discards even output that was already read, so callers never take a partial
    // answer for a whole one.
    return pclose(pipe) == 0 ? QString::fromLocal8Bit(out) : QString();
}

// The condition is tested before the deadline, so it runs at least once even when ms is 0.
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

// Works only for children of this process. The call that first sees a child ended also reaps it,
// and its exit status is lost; later calls get -1, which still reads as not running.
bool running(pid_t pid)
{
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

} // namespace desktop_process

using namespace desktop_process;

DisplayServer::DisplayServer(const DesktopSettings &settings)
    : log_dir_(QDir::temp().filePath(QStringLiteral("tonavelle-desktop-") + settings.run_name))
{
    // The logs of the run before it go: a case runs once at a time.
    QDir(log_dir_).removeRecursively();
    if (!QDir().mkpath(log_dir_))
        fail(QStringLiteral("cannot make ") + log_dir_);
    else
        settings.kind->start(*this, settings);
}

DisplayServer::~DisplayServer()
{
    // The window manager or compositor's clients first, the server last.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        kill(*it, SIGTERM);
        // The polling itself reaps a child that ends within its three seconds; only one that
        // outlasts them needs the kill and the blocking wait below.
        if (!wait_for([pid = *it] { return !running(pid); }, 3000)) {
            kill(*it, SIGKILL);
            waitpid(*it, nullptr, 0);
        }
    }
    for (const QString &file : files_)
        QFile::remove(file);
    // An empty path means the working directory to QDir, so without this check a desktop that
    // never made a runtime folder would have that removed instead.
    if (!runtime_dir_.isEmpty())
        QDir(runtime_dir_).removeRecursively();
}

QString DisplayServer::run_file(const QString &name) const
{
    return QDir(log_dir_).filePath(name);
}

QString DisplayServer::log_path(const QString &name) const
{
    return run_file(name + QStringLiteral(".log"));
}

QString DisplayServer::log_text(const QString &name) const
{
    QFile log(log_path(name));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

pid_t DisplayServer::spawn(const QStringList &command, const QString &log_name)
{
    // Looked up before the fork, so that a missing program is reported as unavailable here rather
    // than as a child that exits at once.
    const QString program = QStandardPaths::findExecutable(command.first());
    if (program.isEmpty()) {
        lacks(command.first() + QStringLiteral(" is not installed"));
        return 0;
    }
    std::vector<QByteArray> args;
    for (const QString &a : command)
        args.push_back(a.toLocal8Bit());
    // These pointers lead into the buffers of args, which must stay unchanged until the fork. All
    // strings are made before it, since the child of a threaded process should not allocate
    // memory.
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray log = log_path(log_name).toLocal8Bit();
    const QByteArray path = program.toLocal8Bit();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Ended with the tests, also when they end abruptly (a sanitizer's abort).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever come; a changed
        // parent PID reveals that.
        if (getppid() != parent)
            _exit(127);
        const int out = open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execve(path.constData(), argv.data(), environ);
        // Reached only when execve fails. The parent still gets a valid PID from spawn, so callers
        // notice through running() or a missing answer.
        _exit(127);
    }
    if (pid < 0) {
        failure_ = command.first() + QStringLiteral(" could not start: ") + QString::fromLocal8Bit(strerror(errno));
        return 0;
    }
    // The order of this list decides the shutdown, which walks it backwards.
    children_.push_back(pid);
    return pid;
}

QByteArray DisplayServer::spawn_for_line(const std::function<QStringList(const QString &fd)> &command,
                                         const QString &log_name, pid_t &pid)
{
    int fds[2];
    if (pipe(fds) != 0) {
        failure_ = QStringLiteral("no pipe");
        pid = 0;
        return {};
    }
    // Only the read end closes on exec; the write end must survive it under the same number, as
    // the command line names it.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    pid = spawn(command(QString::number(fds[1])), log_name);
    // With the parent's copy closed, a child that dies without writing gives end of file at once
    // instead of a full timeout.
    close(fds[1]);
    QByteArray line;
    if (pid) {
        pollfd ready{fds[0], POLLIN, 0};
        char c;
        // The timeout restarts for each byte. The newline is dropped, and a line cut short is
        // returned as far as it came.
        while (poll(&ready, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            line.append(c);
    }
    close(fds[0]);
    return line;
}

void DisplayServer::make_runtime_dir()
{
    // The PID keeps the folders of test processes running at the same time apart.
    runtime_dir_ = QDir::temp().filePath(QStringLiteral("tonavelle-wayland-%1").arg(getpid()));
    QDir().mkpath(runtime_dir_);
    QFile::setPermissions(runtime_dir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime_dir_.toLocal8Bit());
}

bool DisplayServer::wait_for_socket(pid_t compositor, const QString &name)
{
    const QString socket = QString::fromLatin1(wayland_socket_name);
    const QString path = runtime_dir_ + QChar('/') + socket;
    // A compositor that dies ends the wait early. It is checked once more afterwards because its
    // socket file may exist although the process is gone.
    if (!wait_for([&] { return !running(compositor) || QFile::exists(path); }, 20000) || !running(compositor)) {
        failure_ = name + QStringLiteral(" did not start (see %1)").arg(log_path(name));
        return false;
    }
    qputenv("WAYLAND_DISPLAY", socket.toLocal8Bit());
    // Keeps programs started from here on from reaching an X display inherited from the
    // surrounding session.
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
        QStringLiteral("bus"), bus);
    // Here spawn_for_line has already set the failure; a bus that started but gave no address gets
    // its own below.
    if (!bus)
        return false;
    if (address.isEmpty()) {
        failure_ = QStringLiteral("the session bus did not start (see %1)").arg(log_path(QStringLiteral("bus")));
        return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return true;
}
