#pragma once

#include <QImage>
#include <QRect>

#include <optional>

class QWidget;

// Where a window's content lies on the screen, in the picture's pixels, and
// which of its pixels show there (a clock may have ticked between the two
// renderings).
struct Placed {
    QRect place;
    QImage own;
    double shown = 0;  // the share of its pixels alike on the screen
    int tolerance = 8; // how far a pixel of `own` may be from the screen's
};

// Two pixels a compositor's rendering would call the same: each channel
// within `tolerance`.
bool alike(QRgb a, QRgb b, int tolerance = 8);
// The window's own rendering found in a picture of the screen. Where the
// screen shows `scale` device pixels per point and the window drew at another
// ratio (a compositor scaling what Qt drew), the rendering is first resampled
// to the screen's scale and compared more loosely.
std::optional<Placed> locate(const QImage &screen, QWidget &window, double scale = 0);
// Where the window shows whole: on the screen, uncovered.
std::optional<QRect> shown_whole(const QImage &screen, QWidget &window, double scale = 0);
// What the desktop drew around a part of the screen, frame and shadow: the
// rectangle grown from `seed` for as long as its edge differs from the same
// screen before anything was shown on it.
QRect drawn_around(const QImage &before, const QImage &screen, QRect seed);
