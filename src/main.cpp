#include "program.h"
#include "shell/platform.h"
#include "shell/termination.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    // The program takes no command line: not even Qt's own options reach Qt,
    // only the platform it picks for the desktop.
    const DesktopSession session = current_session();
    if (const QString missing = no_display_message(session); !missing.isEmpty()) {
        std::fprintf(stderr, "%s\n", missing.toLocal8Bit().constData());
        return 1;
    }
    PlatformArguments arguments(argc > 0 ? argv[0] : nullptr, session);
    QApplication app(arguments.count(), arguments.values());
    set_up_application();
    TerminationSignals termination;
    {
        ProgramWindows windows;
        windows.menu.show();
        QApplication::exec();
    } // the windows, and with them the sound device, are gone
    termination.end_by_signal();
    return 0;
}
