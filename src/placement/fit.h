#pragma once

#include <QRect>
#include <QSize>

// How much smaller a window's layout is drawn so that it, with the frame the
// desktop adds around it, fits the screen's free area: 1 where it fits as
// designed, else the one factor that fits both ways.
double fit_factor(QSize layout, QSize frame, QSize area);

// A rectangle of the layout drawn `factor` times its size: its edges scaled
// and rounded, so that controls that touched still touch.
QRect scaled_rect(const QRect &rect, double factor);
