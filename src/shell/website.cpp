#include "shell/website.h"

#include "shell/assets.h"

#include <QDesktopServices>
#include <QUrl>

void open_website(const QString &folder)
{
    const QString page = asset_path(folder, QString::fromLatin1(website_page));
    // Read first, so a page that is missing, unreadable or not a file is
    // reported here rather than left to the browser's own error page.
    read_media_file(page, text_file_cap);
    QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}
