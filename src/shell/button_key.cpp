#include "shell/button_key.h"

#include <QAbstractButton>
#include <QShortcut>

namespace {

const char key_property[] = "tonavelle_key";

} // namespace

void give_key(QAbstractButton &button, QChar key)
{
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
