#pragma once

#include <QPushButton>
#include <QString>

class QKeyEvent;
class QLabel;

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

// Centres a window on its screen: (screen - frame) / 2, each at least 0.
void centre_on_screen(QWidget &window);
