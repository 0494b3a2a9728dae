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
    // Sent from the window, which holds the focus (Orca 48 takes announcements
    // from focused sources); this widget stays hidden.
    QAccessibleAnnouncementEvent event(parentWidget(), text);
    QAccessible::updateAccessibility(&event);
#else
    hide();
    setAccessibleName(text);
    show();
#endif
}

namespace {

QWidget *unspoken_window = nullptr;
QAccessible::UpdateHandler handler_before = nullptr;

// Everything but the window's own focus goes on to where it went before: the
// desktop's bridge (no handler), or the handler that was installed.
void pass_all_but_window_focus(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::Focus && event->object() == unspoken_window)
        return;
    if (handler_before) {
        handler_before(event);
        return;
    }
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&pass_all_but_window_focus);
}

} // namespace

UnspokenFocus::UnspokenFocus(QWidget &window)
{
    unspoken_window = &window;
    handler_before = QAccessible::installUpdateHandler(&pass_all_but_window_focus);
}

UnspokenFocus::~UnspokenFocus()
{
    QAccessible::installUpdateHandler(handler_before);
    unspoken_window = nullptr;
    handler_before = nullptr;
}
