#pragma once

#include <QString>

// The program's own page, beside it in its folder, opened by the logo on both
// windows.
inline constexpr char website_page[] = "tonavelle.html";

// Asks the desktop to show the page in the program's folder in the user's
// browser. MediaError "Impossible d'ouvrir le fichier <path>" when the page is
// missing or cannot be read; whether the browser starts is not looked at.
void open_website(const QString &folder);
