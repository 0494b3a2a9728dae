// Both windows as a desktop shows them, its own frames and shadows included:
// the program on one of the test desktops, pictured through the compositor.
//   tonavelle_desktop_screenshots gnome-shell|kwin <program folder> <output folder> <name> [WIDTHxHEIGHT [S]]
// writes <name>-menu.png and <name>-exercise.png: on a screen of 1920x1080 each
// window with what the desktop drew around it, on the screen given (at the
// compositor's scale S, 1 unless given) the whole screen, to show it fits.
#include "colour_scheme.h"
#include "compositor.h"
#include "display_server.h"
#include "program.h"
#include "scene.h"
#include "screen_picture.h"
#include "shell/platform.h"
#include "support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// How high the smallest text of a window stands on the screen, at `scale`
// device pixels per point: its controls' captions, and the explanation's runs.
void print_smallest_text(QWidget &window, double scale)
{
    const QWidget *smallest = nullptr;
    for (const QWidget *control : window.findChildren<QWidget *>()) {
        const auto *label = qobject_cast<const QLabel *>(control);
        const auto *button = qobject_cast<const QAbstractButton *>(control);
        const bool captioned = (label && !label->text().isEmpty()) || (button && !button->text().isEmpty());
        if (captioned && control->isVisibleTo(&window)
            && (!smallest || QFontMetricsF(control->font()).capHeight() < QFontMetricsF(smallest->font()).capHeight()))
            smallest = control;
    }
    if (smallest)
        std::printf("  smallest caption: %s, capitals %.1f screen pixels high\n", qPrintable(smallest->objectName()),
                    QFontMetricsF(smallest->font()).capHeight() * scale);
    for (const QTextEdit *box : window.findChildren<QTextEdit *>()) {
        double capitals = 0;
        for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next())
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
                if (const double height = QFontMetricsF(fragment.fragment().charFormat().font()).capHeight();
                    capitals == 0 || height < capitals)
                    capitals = height;
        if (capitals > 0)
            std::printf("  smallest explanation text: capitals %.1f screen pixels high\n", capitals * scale);
    }
}

// The part of the screen the window and what the desktop drew around it take.
bool save_shown(Compositor &hand, const QImage &before, QWidget &window, double scale, bool whole_screen,
                const QString &file)
{
    settle(1500);
    const QImage screen = hand.picture();
    const std::optional<Placed> found = screen.isNull() ? std::nullopt : locate(screen, window, scale);
    if (!found) {
        std::fprintf(stderr, "%s is not on the screen\n", qPrintable(window.windowTitle()));
        return false;
    }
    if (!(whole_screen ? screen : screen.copy(drawn_around(before, screen, found->place))).save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    print_smallest_text(window, scale);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // A colour scheme, last: scheme=NAME.
    QString scheme;
    if (argc > 1 && std::strncmp(argv[argc - 1], "scheme=", 7) == 0)
        scheme = QString::fromLatin1(argv[--argc] + 7);
    const bool kwin = argc >= 5 && std::strcmp(argv[1], "kwin") == 0;
    QSize screen(1920, 1080);
    const double scale = argc == 7 ? std::atof(argv[6]) : 1.0;
    if (argc < 5 || argc > 7 || (!kwin && std::strcmp(argv[1], "gnome-shell") != 0)
        || (argc >= 6 && std::sscanf(argv[5], "%dx%d", &screen.rwidth(), &screen.rheight()) != 2) || scale <= 0) {
        std::fprintf(
            stderr,
            "usage: %s gnome-shell|kwin <program folder> <output folder> <name> [WIDTHxHEIGHT [scale]] [scheme=NAME]\n",
            argv[0]);
        return 2;
    }
    qputenv("SDL_AUDIODRIVER", "dummy");
    RuntimeFolder runtime_folder;
    DesktopSettings settings;
    settings.kind = desktop_kind(argv[1]);
    settings.screen = screen;
    settings.scale = scale;
    settings.run_name = QStringLiteral("screenshots-") + QString::fromLocal8Bit(argv[4]);
    DisplayServer server(settings);
    if (!server.failure().isEmpty()) {
        std::fprintf(stderr, "no %s: %s\n", argv[1], qPrintable(server.failure()));
        return 1;
    }
    QTemporaryDir home;
    if (const QString why = scheme.isEmpty() ? QString() : set_scheme(scheme, home); !why.isEmpty()) {
        std::fprintf(stderr, "no scheme %s: %s\n", qPrintable(scheme), qPrintable(why));
        return 1;
    }
    PlatformArguments arguments(argv[0], current_session());
    QApplication app(arguments.count(), arguments.values());
    const std::unique_ptr<Compositor> hand = settings.kind->drive(server, settings);
    if (!hand->failure().isEmpty() || !hand->takes_pictures()) {
        std::fprintf(stderr, "no pictures of %s: %s\n", argv[1],
                     hand->failure().isEmpty() ? "it composites without OpenGL here" : qPrintable(hand->failure()));
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[3]));
    QDir().mkpath(out.path());
    const QString name = QString::fromLocal8Bit(argv[4]);

    set_up_application();
    ProgramWindows windows;
    set_the_scene(QString::fromLocal8Bit(argv[2]));
    settle(500);
    const QImage empty = hand->picture();
    windows.menu.show();
    bool ok =
        save_shown(*hand, empty, windows.menu, scale, argc >= 6, out.filePath(name + QStringLiteral("-menu.png")));
    open_the_exercise(windows, [&] {
        ok = save_shown(*hand, empty, windows.exercise, scale, argc >= 6,
                        out.filePath(name + QStringLiteral("-exercise.png")))
             && ok;
    });
    return ok ? 0 : 1;
}
