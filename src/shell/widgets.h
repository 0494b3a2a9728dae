#pragma once

#include <QPushButton>
#include <QString>

#include <functional>

class QKeyEvent;
class QLabel;
class QTextDocument;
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

// Centres a window with its frame on its screen's free area (panels excluded):
// (area - frame) / 2, the frame's left and top each at least the area's. Called
// before the window is shown, where a move places the frame. A window the window
// manager has not framed yet is given the frame of `framed`, one it has.
void centre_on_screen(QWidget &window, const QWidget *framed = nullptr);

// Grows a window not yet shown by the least that keeps its whole layout in view
// at a fractional screen scale: there Qt may ask the window manager to size it
// in steps of the scale rounded (2 device pixels at 1.5), and the window manager
// rounds the asked size down, which would cut the layout's last row of pixels.
void fit_to_size_steps(QWidget &window, QSize layout);

// Draws a window's whole layout, `content` and every control in it, `factor`
// times the size it was designed at: each control's place and size, its font,
// its icon, a picture control's picture and a text box's text. A factor of 1
// gives back the layout exactly as designed.
void scale_layout(QWidget &content, double factor);
// The factor the control's layout was last drawn at (1 when never scaled).
double layout_scale(const QWidget &control);
// Every font size a text document gives its text, times `ratio`.
void scale_text(QTextDocument &document, double ratio);
// Sizes a window not yet shown so that its layout, `content` designed at
// `layout`, and its frame fit the free area of its screen: unchanged where
// they fit, the whole layout drawn smaller by the one factor that fits where
// they do not. A window the window manager has not framed yet is given the
// frame of `framed`, one it has.
void fit_to_work_area(QWidget &window, QWidget &content, QSize layout, const QWidget *framed = nullptr);
// For a window just shown, before anything told its frame: once the window
// manager has framed it, fits it again with that frame, and centres it, frame
// included, where it was to be `centred` or where its frame does not lie in
// the free area; where the desktop gives it less room than it asked and than
// its layout, draws the layout to that room.
void fit_once_framed(QWidget &window, QWidget &content, QSize layout, bool centred = false);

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
