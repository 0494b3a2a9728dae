// Renders both windows, headless, to PNG files; with --menu-2x or --menu-1.5x,
// the menu alone as a screen of two or one and a half device pixels per point
// shows it (menu-2x.png, menu-1.5x.png). Under a real window manager (DISPLAY
// set, QT_QPA_PLATFORM=xcb) the menu is taken at the size the window manager gave.
//   screenshots <program folder> <output folder> [--menu-2x | --menu-1.5x]
#include "program.h"
#include "scene.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    const char *scale = nullptr;
    if (argc == 4 && qstrcmp(argv[3], "--menu-2x") == 0)
        scale = "2";
    else if (argc == 4 && qstrcmp(argv[3], "--menu-1.5x") == 0)
        scale = "1.5";
    if (argc != 3 && !scale) {
        std::fprintf(stderr, "usage: screenshots <program folder> <output folder> [--menu-2x | --menu-1.5x]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (scale)
        qputenv("QT_SCALE_FACTOR", scale);
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(out.path());
    ProgramWindows windows; // as the program makes them
    set_the_scene(QString::fromLocal8Bit(argv[1]));
    windows.menu.show();
    settle(200);
    if (scale)
        return windows.menu.grab().save(out.filePath(QStringLiteral("menu-%1x.png").arg(QLatin1String(scale)))) ? 0 : 1;
    bool ok = windows.menu.grab().save(out.filePath("menu.png"));
    open_the_exercise(windows, [&] {
        settle(200);
        ok = windows.exercise.grab().save(out.filePath("exercise.png")) && ok;
    });
    return ok ? 0 : 1;
}
