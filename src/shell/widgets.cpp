/*
 * Gives the windows shared button behaviour, font sizing, focus moves and event filters. Most
 * functions act at once on the widget they receive. Bottom alignment, the ignored space bar and
 * the first-paint hook instead install a filter object whose QObject parent is that widget, so the
 * filter is deleted with it. Both readers of typed keys turn away Alt, Ctrl and Meta before
 * looking at the text.
 */
#include "shell/widgets.h"

#include "shell/button_key.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <cmath>

SpeedButton::SpeedButton(QWidget *parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
    tell_keys_of_buttons();
}

PushButton::PushButton(QWidget *parent) : QPushButton(parent)
{
    setAutoDefault(false);
    setDefault(false);
}

void PushButton::keyPressEvent(QKeyEvent *event)
{
    // Enter has a text of its own ("\r"), so it is reported here too before it clicks. isEnabled()
    // is read after the signal: a directly connected slot that disables this button also prevents
    // the click.
    if (const QString typed_text = typed_character(*event); !typed_text.isEmpty())
        emit typed(typed_text);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier
        && isEnabled()) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void set_label_text(QLabel &label, const QString &text)
{
    label.setText(text);
    label.adjustSize();
}

void fonts_to_pixels(QWidget &window)
{
    auto convert = [](QWidget &w) {
        QFont font = w.font();
        if (font.pointSizeF() > 0) {
            // 12 points become 16 pixels, and 10 points become 13.33, rounded to 13. A font
            // already set in pixels reports a point size of -1 and is skipped, so a second call
            // changes nothing.
            font.setPixelSize(int(std::lround(font.pointSizeF() * 96.0 / 72.0)));
            w.setFont(font);
        }
    };
    convert(window);
    // Only children with a font of their own are converted; the others inherit the window's,
    // already in pixels.
    for (QWidget *child : window.findChildren<QWidget *>())
        if (child->testAttribute(Qt::WA_SetFont))
            convert(*child);
}

bool press_access_key(QWidget &window, const QKeyEvent &event)
{
    if (event.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const QString typed = event.text();
    if (typed.size() != 1 || !typed[0].isLetter())
        return false;
    // Any other focused control, or none, keeps the letter for ordinary typing.
    if (!qobject_cast<QAbstractButton *>(window.focusWidget()))
        return false;
    const QString mark = QStringLiteral("&") + typed;
    // The search also reaches buttons in dialogs parented to this window, hence the window() test.
    // Typing "f" gives the mark "&f", which matches "&FIN" whatever the case; the first match
    // wins.
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->isEnabled() && button->window() == &window
            && button->text().contains(mark, Qt::CaseInsensitive)) {
            // The button is shown pressed for a moment, so its clicked signal comes after this
            // function has returned true.
            button->animateClick();
            return true;
        }
    }
    return false;
}

namespace {

class BottomAligner : public QObject {
public:
    explicit BottomAligner(QWidget &widget) : QObject(&widget), widget_(widget) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched == widget_.parentWidget())
            place();
        return false;
    }

    void place()
    {
        // The widget keeps its height: 30 pixels high in a parent of 400, it lands at y = 370.
        const QWidget *parent = widget_.parentWidget();
        const int height = widget_.height();
        widget_.setGeometry(0, parent->height() - height, parent->width(), height);
    }

private:
    QWidget &widget_;
};

} // namespace

void align_to_bottom(QWidget &widget)
{
    // The widget must already have its parent, since the filter watches that one alone. The first
    // placing is done by hand, without waiting for a resize.
    auto *aligner = new BottomAligner(widget);
    widget.parentWidget()->installEventFilter(aligner);
    aligner->place();
}

void disable(QWidget &control)
{
    QWidget *window = control.window();
    // The focus must move before the control is disabled, or Qt would already have passed it on.
    if (window->focusWidget() == &control || control.isAncestorOf(window->focusWidget()))
        window->setFocus(Qt::OtherFocusReason);
    control.setEnabled(false);
}

void return_activation_to_modal(QWidget &window)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == window.window() || !window.isActiveWindow())
        return;
    // Asked once the desktop has finished activating the blocked window; on
    // Wayland Qt asks with a token of that window's click, which the
    // compositor honours.
    QTimer::singleShot(0, modal, [modal] {
        // Tested again because the modal may have closed or become active meanwhile; if it is
        // deleted, the timer's call is dropped.
        if (modal->isVisible() && !modal->isActiveWindow()) {
            modal->raise();
            modal->activateWindow();
        }
    });
}

void focus_first_control(QWidget &window)
{
    QWidget *focus = window.focusWidget();
    if (focus && focus != &window && focus->isEnabled() && focus->isVisible())
        return;
    // The focus chain is a ring, so coming back to the window means that no control qualified.
    for (QWidget *w = window.nextInFocusChain(); w && w != &window; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(&window)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

QString typed_character(const QKeyEvent &event)
{
    if (event.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
        return {};
    return event.text();
}

namespace {

class TypingFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        // Qt's read-only text box pages on the space bar; nothing else typed moves it.
        return static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space;
    }
};

} // namespace

void ignore_typing(QTextEdit &box)
{
    box.installEventFilter(new TypingFilter(&box));
}

namespace {

// Any of the window's controls: where they cover it, the window itself
// receives no paint.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget &window, std::function<void()> then) : QObject(&window), window_(window), then_(std::move(then))
    {
        // An application-wide filter sees every widget's events, so the test below narrows them to
        // this window.
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == &window_) {
            // Removed at the first matching paint, so `then` is scheduled once.
            qApp->removeEventFilter(this);
            // After the paint and the flush to the screen that follow it.
            QTimer::singleShot(0, this, [this] {
                then_();
                deleteLater();
            });
        }
        return false;
    }

private:
    QWidget &window_;
    std::function<void()> then_;
};

} // namespace

void after_first_paint(QWidget &window, std::function<void()> then)
{
    new FirstPaint(window, std::move(then));
}
