// The desktop tests: the real windows on a real window manager or compositor,
// one desktop per run, as the command line says:
//   tonavelle_desktop_tests x11|wayland|mutter|gnome-shell|kwin WIDTHxHEIGHT [scale S] [panel P] [topbar T]
//                           [font-dpi D] [fonts dejavu] [scheme breeze-dark|adwaita-dark|high-contrast]
// where P and T keep the screen's bottom and top edges free on openbox, and
// on kwin P is the height in points of a panel along the bottom, as Plasma's.
// On openbox and weston the scale is Qt's own (QT_SCALE_FACTOR); mutter,
// gnome-shell and kwin scale their output, as their settings would.
#include "colour_scheme.h"
#include "compositor.h"
#include "desktop.h"
#include "shell/platform.h"
#include "support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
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

const std::pair<const char *, DisplayServer::Kind> kinds[] = {
    {"x11", DisplayServer::Kind::X11},       {"wayland", DisplayServer::Kind::Wayland},
    {"mutter", DisplayServer::Kind::Mutter}, {"gnome-shell", DisplayServer::Kind::GnomeShell},
    {"kwin", DisplayServer::Kind::Kwin},
};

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

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: %s x11|wayland|mutter|gnome-shell|kwin WIDTHxHEIGHT [scale S] [panel P] [topbar T] [font-dpi D]"
            " [fonts dejavu] [scheme breeze-dark|adwaita-dark|high-contrast]\n",
            argv[0]);
        return 2;
    }
    for (const auto &[name, kind] : kinds)
        if (std::strcmp(argv[1], name) == 0)
            settings.kind = kind;
    settings.wayland = settings.kind != DisplayServer::Kind::X11;
    settings.compositor = settings.wayland && settings.kind != DisplayServer::Kind::Wayland;
    std::sscanf(argv[2], "%dx%d", &settings.screen.rwidth(), &settings.screen.rheight());
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "scale") == 0) {
            settings.scale = std::atof(argv[i + 1]);
            if (!settings.compositor)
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
        }
    }
    // Fontconfig told of the DejaVu fonts alone.
    QTemporaryDir fonts;
    if (settings.dejavu_only) {
        QFile config(fonts.filePath(QStringLiteral("fonts.conf")));
        if (!config.open(QIODevice::WriteOnly)
            || config.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>"
                            "<dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>"
                            + fonts.filePath(QStringLiteral("cache")).toUtf8() + "</cachedir></fontconfig>\n")
                   < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(config.fileName()));
            return 2;
        }
        config.close();
        qputenv("FONTCONFIG_FILE", config.fileName().toLocal8Bit());
    }
    qputenv("SDL_AUDIODRIVER", "dummy");
    RuntimeFolder runtime_folder;
    // Skipped only for want of what the desktop needs; a start-up that failed
    // for a moment's reason (a display, a socket or a service not ready) is
    // tried once more, then fails.
    for (int attempt = 1;; ++attempt) {
        server = std::make_unique<DisplayServer>(settings.kind, settings.screen, settings.scale, settings.panels);
        const QString failure = server->failure();
        if (failure.isEmpty())
            break;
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
        if (settings.kind == DisplayServer::Kind::Kwin)
            hand = drive_kwin(settings.panels.bottom());
        else if (settings.compositor)
            hand = drive_mutter();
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
