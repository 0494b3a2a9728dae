#include "program.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // The program takes no command line: not even Qt's own options reach Qt.
    int no_arguments = argc > 0 ? 1 : 0;
    QApplication app(no_arguments, argv);
    set_up_application();
    ProgramWindows windows;
    windows.menu.show();
    return QApplication::exec();
}
