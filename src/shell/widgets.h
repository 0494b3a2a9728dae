#pragma once

#include <QPushButton>
#include <QString>

#include <functional>

class QKeyEvent;
class QLabel;
class QTextEdit;

// A raised button that never takes the keyboard focus.
class SpeedButton : public QPushButton {
    Q_OBJECT

public:
    explicit SpeedButton(QWidget *parent = nullptr);
};

// A push button that Enter presses as well as Space, in any kind of window, and
// that is never a window's default button. Characters typed while it holds the
// focus are reported before the button sees them.
class PushButton : public QPushButton {
    Q_OBJECT

public:
    explicit PushButton(QWidget *parent = nullptr);

signals:
    void typed(const QString &character);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// Sets a label's text and fits the label to it, as a label sized to its text does.
void set_label_text(QLabel &label, const QString &text);

// The layouts give font sizes in points at 96 pixels per inch; fonts are held as
// those pixel heights, so the text fits its controls whatever the screen's DPI.
void fonts_to_pixels(QWidget &window);

// Presses the button of the window whose caption marks the typed letter as its
// access key ("&FIN": f), when the letter comes without Alt while a button holds
// the focus; Qt itself handles Alt with the letter from anywhere.
bool press_access_key(QWidget &window, const QKeyEvent &event);

// Keeps the widget along the bottom edge of its parent, across its whole width.
void align_to_bottom(QWidget &widget);

// Disables a control as the layouts' platform does: when it held its window's
// focus, the focus stays with the window, whose own key handler then takes the
// typed keys, instead of moving on to the next control as Qt would.
void disable(QWidget &control);

// Gives the focus to the first control of the window's tab order that can take
// it, when no control holds it: as the window becomes active.
void focus_first_control(QWidget &window);

// Gives the activation back to the modal window that blocks `window`, when the
// desktop made `window` active: a compositor that knows nothing of the
// modality (Wayland before xdg-dialog) activates the blocked menu on a click,
// and the keys would then go to a window that takes none.
void return_activation_to_modal(QWidget &window);

// The character a key press types for the key handlers: nothing while Alt, Ctrl
// or Meta is held, which make access keys and shortcuts, not characters.
QString typed_character(const QKeyEvent &event);

// Runs `then` from the event loop once the window has first painted, so the
// work waits for nothing the window shows.
void after_first_paint(QWidget &window, std::function<void()> then);

// A read-only text box that the space bar does not scroll: typing in it does
// nothing, while the arrows, page keys, wheel and scroll bars still scroll.
void ignore_typing(QTextEdit &box);
