// The floor for start-up: a bare Qt window of the menu's size with one line of
// text, linked to Qt Widgets alone.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(865, 542);
    QLabel text(QStringLiteral("Tonavelle absolue"), &window);
    window.show();
    return QApplication::exec();
}
