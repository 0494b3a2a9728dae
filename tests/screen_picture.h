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
    double shown = 0; // the share of its pixels alike on the screen
};

// Two pixels a compositor's rendering would call the same.
bool alike(QRgb a, QRgb b);
// The window's own rendering found in a picture of the screen.
std::optional<Placed> locate(const QImage &screen, QWidget &window);
// Where the window shows whole: on the screen, uncovered.
std::optional<QRect> shown_whole(const QImage &screen, QWidget &window);
// What the desktop drew around a part of the screen, frame and shadow: the
// rectangle grown from `seed` for as long as its edge differs from the same
// screen before anything was shown on it.
QRect drawn_around(const QImage &before, const QImage &screen, QRect seed);
