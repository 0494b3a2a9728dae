#include "fit.h"

#include <algorithm>
#include <cmath>

double fit_factor(QSize layout, QSize frame, QSize area)
{
    if (layout.isEmpty())
        return 1;
    const double across = double(area.width() - frame.width()) / layout.width();
    const double down = double(area.height() - frame.height()) / layout.height();
    // A screen too small for any of it still gets the layout, drawn tiny.
    return std::clamp(std::min(across, down), 0.1, 1.0);
}

QRect scaled_rect(const QRect &rect, double factor)
{
    const auto at = [factor](int length) { return int(std::lround(length * factor)); };
    const int left = at(rect.x());
    const int top = at(rect.y());
    return QRect(left, top, at(rect.x() + rect.width()) - left, at(rect.y() + rect.height()) - top);
}
