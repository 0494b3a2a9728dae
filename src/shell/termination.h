#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP end the program as closing its menu would: every
// event loop (an exercise's too) returns, the windows and the sound device are
// taken down, and then the signal ends the process, so its parent sees a
// program ended by that signal.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    TerminationSignals();
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

    // The signal that arrived, or 0.
    int received() const { return received_; }
    // Ends the process by the signal that arrived, if one did; else returns.
    void end_by_signal() const;

private:
    int received_ = 0;
    QSocketNotifier *notifier_ = nullptr;
};
