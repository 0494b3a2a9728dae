#include "shell/announcer.h"

#include <QAccessibleWidget>
#include <QCoreApplication>

namespace {

// A notification of the application's, not of the window it sits in: a screen
// reader reads a window's notification with the window's title and labels
// first, which would double every result.
class AnnouncerAccessible : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(QWidget *announcer) : QAccessibleWidget(announcer, QAccessible::Notification) {}

    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    }
};

QAccessibleInterface *announcer_accessible(const QString &class_name, QObject *object)
{
    if (class_name == QLatin1String("Announcer") && object && object->isWidgetType())
        return new AnnouncerAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

Announcer::Announcer(QWidget *parent) : QWidget(parent)
{
    static const bool factory_installed = (QAccessible::installFactory(announcer_accessible), true);
    (void)factory_installed;
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
    hide();
}

void Announcer::announce(const QString &text)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Sent from the window: the reader speaks an announcement from any object of
    // the active window, and this widget stays hidden.
    QAccessibleAnnouncementEvent event(parentWidget(), text);
    QAccessible::updateAccessibility(&event);
#else
    hide();
    setAccessibleName(text);
    show();
#endif
}
