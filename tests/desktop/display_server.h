#pragma once

#include "desktops.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <vector>

// The Wayland socket every compositor of the tier opens in its runtime folder.
inline constexpr const char *wayland_socket_name = "wayland-tonavelle";

// A private desktop for the desktop tests, started and stopped by PID, as its
// kind starts it (desktops.h); started before the application, since the
// platform is chosen when it starts. The tools below are for the kinds'
// start-ups: each spawned process is ended with the server, the clients
// before the server they came after.
class DisplayServer {
public:
    explicit DisplayServer(const DesktopSettings &settings);
    ~DisplayServer();
    DisplayServer(const DisplayServer &) = delete;
    DisplayServer &operator=(const DisplayServer &) = delete;

    // Why the desktop could not start; empty once it runs (the environment then
    // points Qt at it).
    const QString &failure() const { return failure_; }
    // Whether it failed for want of what it needs: a program not installed,
    // or a machine it cannot run on. Any other failure is a moment's.
    bool unavailable() const { return unavailable_; }

    void fail(const QString &why) { failure_ = why; }
    // The failure, of something this machine does not have.
    void lacks(const QString &why)
    {
        failure_ = why;
        unavailable_ = true;
    }

    // The run's log of a process (NAME.log), in a folder of the run's own
    // that outlives it, for whoever reads why it failed.
    QString log_path(const QString &name) const;
    // Another file of the run's, beside its logs.
    QString run_file(const QString &name) const;
    QString log_text(const QString &name) const;
    // Spawns the command with its output to its log; 0 (with the failure set)
    // when it cannot start.
    pid_t spawn(const QStringList &command, const QString &log_name);
    // Spawns the command made for the number of a pipe's write end, and reads
    // the one line it writes there once it is ready: empty when it wrote none
    // within 10 s. `pid` is 0 when it could not start.
    QByteArray spawn_for_line(const std::function<QStringList(const QString &fd)> &command, const QString &log_name,
                              pid_t &pid);

    // A file removed with the server, once its processes have ended.
    void remove_at_end(const QString &path) { files_.push_back(path); }

    // A private runtime folder (XDG_RUNTIME_DIR), removed with the server.
    void make_runtime_dir();
    const QString &runtime_dir() const { return runtime_dir_; }
    // A private runtime folder, and a session bus in it; false (with the
    // failure set) when either cannot be had.
    bool start_session_bus();
    // Waits for a compositor to open its Wayland socket in the runtime folder,
    // then points Qt's Wayland platform at it.
    bool wait_for_socket(pid_t compositor, const QString &name);

private:
    QString failure_;
    bool unavailable_ = false;
    QString log_dir_, runtime_dir_;
    std::vector<pid_t> children_;
    std::vector<QString> files_;
};

// Shared by the desktops' start-ups (without Qt's process class, which needs the
// application the servers come before).
namespace desktop_process {
// The output of a command, or an empty text when it fails.
QString output_of(const QStringList &command);
bool wait_for(const std::function<bool()> &ready, int ms);
bool running(pid_t pid);
// Quoted for the shell: every word, whatever it holds.
QByteArray shell_words(const QStringList &command);
} // namespace desktop_process
