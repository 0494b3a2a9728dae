// The desktop tests: the real windows on a real window manager or compositor,
// one desktop per run, as the command line says:
//   tonavelle_desktop_tests DESKTOP WIDTHxHEIGHT [scale S] [panel P] [topbar T]
//                           [font-dpi D] [fonts dejavu] [scheme breeze-dark|adwaita-dark|high-contrast]
//                           [beside WIDTHxHEIGHT[@S]]
// where DESKTOP is a name of desktops.cpp, P and T keep the screen's bottom
// and top edges free on openbox, and on kwin P is the height in points of a
// panel along the bottom, as Plasma's. A compositor that scales its output
// takes the scale as its settings would; elsewhere it is Qt's own
// (QT_SCALE_FACTOR). « beside » adds a second monitor right of the first, at
// the compositor's scale S (1 where not given).
#include "colour_scheme.h"
#include "compositor.h"
#include "desktop.h"
#include "display_server.h"
#include "shell/platform.h"
#include "support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QLibraryInfo>
#include <QVersionNumber>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::unique_ptr<DisplayServer> server;
std::unique_ptr<Compositor> hand;
DesktopSettings settings;

} // namespace

Compositor *compositor()
{
    return hand.get();
}

const DesktopSettings &desktop_settings()
{
    return settings;
}

QString desktop_unavailable()
{
    return server ? server->failure() : QStringLiteral("no desktop started");
}

namespace {

// The desktop and its settings from the command line; false, with the usage
// told, where it names none.
bool read_command_line(int argc, char **argv)
{
    settings.kind = argc >= 3 ? desktop_kind(argv[1]) : nullptr;
    if (!settings.kind || std::sscanf(argv[2], "%dx%d", &settings.screen.rwidth(), &settings.screen.rheight()) != 2) {
        QStringList names;
        for (const DesktopKind &kind : desktop_kinds())
            names << QString::fromLatin1(kind.name);
        std::fprintf(stderr,
                     "usage: %s %s WIDTHxHEIGHT [scale S] [panel P] [topbar T] [font-dpi D]"
                     " [fonts dejavu] [scheme breeze-dark|adwaita-dark|high-contrast] [beside WxH[@S]]\n",
                     argv[0], qPrintable(names.join(QChar('|'))));
        return false;
    }
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    settings.run_name = words.join(QChar('-'));
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "scale") == 0) {
            settings.scale = std::atof(argv[i + 1]);
            if (!settings.kind->scales_output)
                qputenv("QT_SCALE_FACTOR", argv[i + 1]);
        } else if (std::strcmp(argv[i], "panel") == 0) {
            settings.panels.setBottom(std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "topbar") == 0) {
            settings.panels.setTop(std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "font-dpi") == 0) {
            qputenv("QT_FONT_DPI", argv[i + 1]);
        } else if (std::strcmp(argv[i], "fonts") == 0 && std::strcmp(argv[i + 1], "dejavu") == 0) {
            settings.dejavu_only = true;
        } else if (std::strcmp(argv[i], "scheme") == 0) {
            settings.scheme = QString::fromLatin1(argv[i + 1]);
        } else if (std::strcmp(argv[i], "beside") == 0) {
            if (std::sscanf(argv[i + 1], "%dx%d@%lf", &settings.second.rwidth(), &settings.second.rheight(),
                            &settings.second_scale)
                < 2) {
                std::fprintf(stderr, "%s: beside WIDTHxHEIGHT[@SCALE], not %s\n", argv[0], argv[i + 1]);
                return false;
            }
        }
    }
    return true;
}

// Fontconfig told of the DejaVu fonts alone, in a file of the run's own.
bool use_dejavu_only(const QTemporaryDir &fonts)
{
    QFile config(fonts.filePath(QStringLiteral("fonts.conf")));
    if (!config.open(QIODevice::WriteOnly)
        || config.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>"
                        "<dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>"
                        + fonts.filePath(QStringLiteral("cache")).toUtf8() + "</cachedir></fontconfig>\n")
               < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(config.fileName()));
        return false;
    }
    config.close();
    qputenv("FONTCONFIG_FILE", config.fileName().toLocal8Bit());
    return true;
}

// Skipped (77) only for want of what the desktop needs; a start-up that failed
// for a moment's reason (a display, a socket or a service not ready) is tried
// once more, then fails (1). 0 once it runs.
int start_the_desktop()
{
    for (int attempt = 1;; ++attempt) {
        server = std::make_unique<DisplayServer>(settings);
        const QString failure = server->failure();
        if (failure.isEmpty())
            return 0;
        if (server->unavailable()) {
            std::printf("skipped: %s\n", qPrintable(failure));
            return 77;
        }
        server.reset();
        if (attempt == 2) {
            std::printf("the desktop did not start: %s\n", qPrintable(failure));
            return 1;
        }
        std::printf("the desktop did not start (%s); starting it once more\n", qPrintable(failure));
    }
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!read_command_line(argc, argv))
        return 2;
    QTemporaryDir fonts;
    if (settings.dejavu_only && !use_dejavu_only(fonts))
        return 2;
    qputenv("SDL_AUDIODRIVER", "dummy");
    RuntimeFolder runtime_folder;
    if (const int started = start_the_desktop(); started != 0)
        return started;
    // Set once the desktop runs: KWin 6.3 given a KDE session's variables crashes as it starts.
    QTemporaryDir home;
    if (!settings.scheme.isEmpty()) {
        if (const QString why = set_scheme(settings.scheme, home); !why.isEmpty()) {
            std::printf("skipped: %s\n", qPrintable(why));
            return 77;
        }
    }
    int result = 0;
    {
        // On the platform the program itself would pick for this desktop.
        PlatformArguments arguments(argv[0], current_session());
        QApplication app(arguments.count(), arguments.values());
        QApplication::setQuitOnLastWindowClosed(false);
        if (settings.kind->drive)
            hand = settings.kind->drive(*server, settings);
        if (hand && !hand->failure().isEmpty()) {
            std::printf("%s: %s\n", hand->unavailable() ? "skipped" : "the desktop cannot be driven",
                        qPrintable(hand->failure()));
            return hand->unavailable() ? 77 : 1;
        }
        result = RUN_ALL_TESTS();
        hand.reset();
    }
    server.reset();
    return result;
}
