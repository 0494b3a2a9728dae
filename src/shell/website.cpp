#include "shell/website.h"

#include <QDesktopServices>
#include <QUrl>

void open_website()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(website_address)));
}
