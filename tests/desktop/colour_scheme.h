#pragma once

#include <QString>

class QTemporaryDir;

// A colour scheme set in a home of the run's own, as a user's settings set
// it, for the application made afterwards: "breeze-dark", Plasma's Breeze
// Dark in kdeglobals for Qt's KDE theme (Plasma 6's integration on Debian
// 13); "adwaita-dark", Adwaita-Qt's dark style; "high-contrast", GTK's
// inverse high contrast for Qt's GTK theme. Why it cannot be set, or empty.
QString set_scheme(const QString &scheme, const QTemporaryDir &home);
