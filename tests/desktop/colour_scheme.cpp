/*
 * Chooses a desktop colour scheme through environment variables and, for Breeze Dark, a kdeglobals
 * file in the given home. Qt reads these as the application starts, so the call comes before it is
 * made. Each branch checks that its scheme's files or plugin are installed before setting its own
 * variables, and returns the reason when they are not.
 */
#include "colour_scheme.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QVersionNumber>

QString set_scheme(const QString &scheme, const QTemporaryDir &home)
{
    const QString config = home.filePath(QStringLiteral("config"));
    if (!QDir().mkpath(config))
        return QStringLiteral("cannot make %1").arg(config);
    // Set for whichever scheme follows, so the user's own configuration stays out of the run. The
    // folder goes with `home`, which must outlive the application.
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    if (scheme == QLatin1String("breeze-dark")) {
        QFile colours(QStringLiteral("/usr/share/color-schemes/BreezeDark.colors"));
        if (!colours.open(QIODevice::ReadOnly))
            return QStringLiteral("Breeze Dark is not installed (%1)").arg(colours.fileName());
        QFile globals(config + QStringLiteral("/kdeglobals"));
        // The scheme's whole colour file follows its name, so kdeglobals holds the colours
        // themselves.
        if (!globals.open(QIODevice::WriteOnly)
            || globals.write("[General]\nColorScheme=BreezeDark\n\n" + colours.readAll()) < 0)
            return QStringLiteral("cannot write %1").arg(globals.fileName());
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        // Plasma 5's sessions say 5, Plasma 6's (with Qt 6.5 and later) 6.
        qputenv("KDE_SESSION_VERSION", QLibraryInfo::version() >= QVersionNumber(6, 5) ? "6" : "5");
        return {};
    }
    if (scheme == QLatin1String("adwaita-dark")) {
        const QString styles = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/styles");
        // Qt falls back to another style when the named one is missing, and the run would then go
        // on without the dark colours.
        if (QDir(styles).entryList({QStringLiteral("*adwaita*")}).isEmpty())
            return QStringLiteral("Adwaita-Qt's style is not installed in %1").arg(styles);
        qputenv("QT_STYLE_OVERRIDE", "Adwaita-Dark");
        return {};
    }
    if (scheme == QLatin1String("high-contrast")) {
        const QString themes = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platformthemes");
        if (QDir(themes).entryList({QStringLiteral("*gtk3*")}).isEmpty())
            return QStringLiteral("Qt's GTK theme is not installed in %1").arg(themes);
        qputenv("QT_QPA_PLATFORMTHEME", "gtk3");
        qputenv("GTK_THEME", "HighContrastInverse");
        return {};
    }
    return QStringLiteral("no scheme named %1").arg(scheme);
}
