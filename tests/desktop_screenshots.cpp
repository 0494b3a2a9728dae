// Both windows as a desktop shows them, its own frames and shadows included:
// the program on one of the test desktops, pictured through the compositor.
//   tonavelle_desktop_screenshots gnome-shell|kwin <program folder> <output folder> <name>
// writes <name>-menu.png and <name>-exercise.png.
#include "compositor.h"
#include "display_server.h"
#include "program.h"
#include "scene.h"
#include "screen_picture.h"
#include "shell/platform.h"
#include "support.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The part of the screen the window and what the desktop drew around it take.
bool save_shown(Compositor &hand, const QImage &before, QWidget &window, const QString &file)
{
    settle(1500);
    const QImage screen = hand.picture();
    const std::optional<Placed> found = screen.isNull() ? std::nullopt : locate(screen, window);
    if (!found) {
        std::fprintf(stderr, "%s is not on the screen\n", qPrintable(window.windowTitle()));
        return false;
    }
    if (!screen.copy(drawn_around(before, screen, found->place)).save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const bool kwin = argc == 5 && std::strcmp(argv[1], "kwin") == 0;
    if (argc != 5 || (!kwin && std::strcmp(argv[1], "gnome-shell") != 0)) {
        std::fprintf(stderr, "usage: %s gnome-shell|kwin <program folder> <output folder> <name>\n", argv[0]);
        return 2;
    }
    qputenv("SDL_AUDIODRIVER", "dummy");
    RuntimeFolder runtime_folder;
    DisplayServer server(kwin ? DisplayServer::Kind::Kwin : DisplayServer::Kind::GnomeShell, QSize(1920, 1080));
    if (!server.failure().isEmpty()) {
        std::fprintf(stderr, "no %s: %s\n", argv[1], qPrintable(server.failure()));
        return 1;
    }
    PlatformArguments arguments(argv[0], current_session());
    QApplication app(arguments.count(), arguments.values());
    const std::unique_ptr<Compositor> hand = kwin ? drive_kwin() : drive_mutter();
    if (!hand->failure().isEmpty()) {
        std::fprintf(stderr, "no pictures of %s: %s\n", argv[1], qPrintable(hand->failure()));
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[3]));
    QDir().mkpath(out.path());
    const QString name = QString::fromLocal8Bit(argv[4]);

    set_up_application(); // the icon in the title bars
    ProgramWindows windows;
    set_the_scene(QString::fromLocal8Bit(argv[2]));
    settle(500);
    const QImage empty = hand->picture();
    windows.menu.show();
    bool ok = save_shown(*hand, empty, windows.menu, out.filePath(name + QStringLiteral("-menu.png")));
    open_the_exercise(windows, [&] {
        ok = save_shown(*hand, empty, windows.exercise, out.filePath(name + QStringLiteral("-exercise.png"))) && ok;
    });
    return ok ? 0 : 1;
}
