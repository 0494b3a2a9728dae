#include "program.h"
#include "shell/termination.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // The program takes no command line: not even Qt's own options reach Qt.
    int no_arguments = argc > 0 ? 1 : 0;
    QApplication app(no_arguments, argv);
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
