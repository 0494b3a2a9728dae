/*
 * Turns a signal into an orderly exit: the handler sends its number through a socket pair, and a
 * notifier in the event loop records it and asks the application to exit. Afterwards end_by_signal
 * raises it again.
 */
#include "shell/termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A handler may only write to a descriptor: the event loop reads the other end.
int signal_pipe[2] = {-1, -1};
constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

void on_signal(int number)
{
    const char byte = char(number);
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[0], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals()
{
    // Without the pair no handler is installed, so the signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0)
        return;
    notifier_ = new QSocketNotifier(signal_pipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // Only the first signal counts; later bytes are read and dropped.
        if (::read(signal_pipe[1], &byte, 1) == 1 && received_ == 0) {
            received_ = byte;
            // SIGTERM, 15, gives exit code 143.
            QCoreApplication::exit(128 + byte);
        }
    });
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : handled)
        ::sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // Handlers go before the descriptors close, so none writes to a closed one.
    for (int number : handled)
        std::signal(number, SIG_DFL);
    delete notifier_;
    for (int &fd : signal_pipe)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

void TerminationSignals::end_by_signal() const
{
    if (received_ == 0)
        return;
    // With on_signal still installed, raise would only write a byte and return.
    std::signal(received_, SIG_DFL);
    ::raise(received_);
}
