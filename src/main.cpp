#include "U_jouer1.h"
#include "U_une.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    // The program takes no command line: not even Qt's own options reach Qt.
    int no_arguments = argc > 0 ? 1 : 0;
    QApplication app(no_arguments, argv);
    // The title goes to the error boxes; Qt would append a display name to every
    // window caption, so none is set.
    QApplication::setApplicationName(QStringLiteral("tonavelle"));
    QApplication::setDesktopFileName(QStringLiteral("tonavelle"));
    QApplication::setApplicationVersion(QStringLiteral("1.2.6.0"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/atom.png")));

    TF_une menu;
    F_une = &menu;
    TF_jouer1 exercise;
    F_jouer1 = &exercise;

    menu.show();
    const int code = QApplication::exec();
    F_jouer1 = nullptr;
    F_une = nullptr;
    return code;
}
