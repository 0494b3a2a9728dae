#include "shell/button_key.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QShortcut>

namespace {

const char key_property[] = "tonavelle_key";

// A button or check box as Qt's own interface tells it, and its key as the
// shortcut of its one action. A reader takes the binding in ATK's layout,
// "mnemonic;sequence;shortcut": Orca speaks the third part, and a lone part
// not at all.
class KeyedButtonAccessible : public QAccessibleWidget {
public:
    explicit KeyedButtonAccessible(QAbstractButton *button)
        : QAccessibleWidget(button, qobject_cast<QCheckBox *>(button) ? QAccessible::CheckBox : QAccessible::Button)
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? QString(button()->text()).remove(QLatin1Char('&')) : name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = button()->isCheckable();
        state.checked = button()->isChecked();
        state.pressed = button()->isDown();
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << main_action();
        return names << QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action == main_action() && widget()->isEnabled())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString &action) const override
    {
        if (action != main_action() || key_text().isEmpty())
            return {};
        return {QString(), QString(), key_text()};
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
    QString main_action() const { return button()->isCheckable() ? toggleAction() : pressAction(); }
    // A disabled button's key does nothing: it has none to tell.
    QString key_text() const
    {
        const QChar key = key_of(*button());
        return key.isNull() || !widget()->isEnabled() ? QString() : QString(key);
    }
};

QAccessibleInterface *keyed_button_accessible(const QString &class_name, QObject *object)
{
    if ((class_name == QLatin1String("SpeedButton") || class_name == QLatin1String("QCheckBox"))
        && qobject_cast<QAbstractButton *>(object))
        return new KeyedButtonAccessible(static_cast<QAbstractButton *>(object));
    return nullptr;
}

} // namespace

void tell_keys_of_buttons()
{
    static const bool factory_installed = (QAccessible::installFactory(keyed_button_accessible), true);
    (void)factory_installed;
}

void give_key(QAbstractButton &button, QChar key)
{
    tell_keys_of_buttons();
    button.setProperty(key_property, QVariant(key));
    auto *shortcut = new QShortcut(QKeySequence(QString(key)), &button);
    shortcut->setContext(Qt::WindowShortcut);
    // Qt lets no shortcut act in a window a modal one blocks, also where the
    // desktop makes it active.
    QObject::connect(shortcut, &QShortcut::activated, &button, &QAbstractButton::click);
}

QChar key_of(const QAbstractButton &button)
{
    return button.property(key_property).value<QChar>();
}
