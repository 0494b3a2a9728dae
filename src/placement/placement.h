#pragma once

#include <QPoint>
#include <QSize>

class QTextDocument;
class QWidget;

// Where the windows go and how large they are drawn: centred with the frame
// the desktop adds, fitted to the free area of their screen, and followed for
// a moment once shown while the desktop frames and sizes them.

// Centres a window with its frame on its screen's free area (panels excluded):
// (area - frame) / 2, the frame's left and top each at least the area's. Called
// before the window is shown, where a move places the frame. A window the window
// manager has not framed yet is given the frame of `framed`, one it has.
void centre_on_screen(QWidget &window, const QWidget *framed = nullptr);

// Puts a window not yet shown on the screen of the window it opens over, so
// that it is fitted and placed for that screen's free area.
void put_on_screen_of(QWidget &window, const QWidget &over);
// Whether a window not yet shown, its frame included, lies whole in the free
// area of its screen with its frame's top-left at `place`: a place left on
// another monitor, or on one that is gone, does not. A window the window
// manager has not framed yet is given the frame of `framed`, one it has.
bool lies_whole_at(const QWidget &window, QPoint place, const QWidget *framed = nullptr);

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
// For a window shown: each time it goes to another screen (a monitor of
// another size or scale), fitted again to that screen's free area, drawn at
// its designed layout again wherever that fits. Once per window.
void fit_on_each_screen(QWidget &window, QWidget &content, QSize layout);
// For a window just shown, before anything told its frame: once the window
// manager has framed it, fits it again with that frame, and centres it, frame
// included, where it was to be `centred` or where its frame does not lie in
// the free area; where the desktop gives it less room than it asked and than
// its layout, draws the layout to that room, and keeps to that room on that
// screen at the next showings.
void fit_once_framed(QWidget &window, QWidget &content, QSize layout, bool centred = false);
// Whether the desktop gave the window less room on its screen than it asked
// and than its layout, at this showing or an earlier one there.
bool given_less_room(const QWidget &window);
