// Windows found in pictures of the screen, by their own rendering.
#include "screen_picture.h"

#include <QSet>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

// Alpha is ignored. The relation is not transitive: reds of 0 and 8 are alike, as are 8 and 16,
// but 0 and 16 are not.
bool alike(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8
           && std::abs(qBlue(a) - qBlue(b)) <= 8;
}

// By one of its busiest patches (a plain one would match anywhere) that shows.
std::optional<Placed> locate(const QImage &screen, QWidget &window)
{
    Placed found;
    // RGB32 lets patch_at read scan lines as QRgb. The screen picture is not converted, so it must
    // have 32-bit pixels already.
    found.own = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage &own = found.own;
    const int side = 24;
    std::vector<std::pair<int, QPoint>> patches;
    // An 800-pixel width gives x = 100, 200 ... 700. A side of 24 pixels or less yields no patch,
    // and so no result; this also keeps a step of zero from looping.
    for (int y = own.height() / 8; y + side < own.height(); y += own.height() / 8) {
        for (int x = own.width() / 8; x + side < own.width(); x += own.width() / 8) {
            QSet<QRgb> colours;
            for (int i = 0; i < side; i += 2)
                for (int j = 0; j < side; j += 2)
                    colours.insert(own.pixel(x + i, y + j));
            // Negated so that the ascending sort puts the patches with the most colours first.
            patches.emplace_back(-int(colours.size()), QPoint(x, y));
        }
    }
    std::sort(patches.begin(), patches.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // Each patch that is not found costs a scan of the whole screen, so at most eight are tried.
    patches.resize(std::min<std::size_t>(patches.size(), 8));
    const auto patch_at = [&](QPoint patch, int sx, int sy) {
        for (int j = 0; j < side; ++j) {
            const QRgb *line = reinterpret_cast<const QRgb *>(screen.constScanLine(sy + j)) + sx;
            const QRgb *want = reinterpret_cast<const QRgb *>(own.constScanLine(patch.y() + j)) + patch.x();
            for (int i = 0; i < side; ++i)
                if (!alike(line[i], want[i]))
                    return false;
        }
        return true;
    };
    for (const auto &[busy, patch] : patches) {
        // The first match in row order decides the place, however little of the window turns out
        // to show there.
        for (int sy = 0; sy + side <= screen.height(); ++sy) {
            for (int sx = 0; sx + side <= screen.width(); ++sx) {
                if (!patch_at(patch, sx, sy))
                    continue;
                // A patch from (100, 50) found at (340, 250) puts the window at (240, 200). The
                // corner may be negative when the window hangs off the screen.
                found.place = QRect(QPoint(sx, sy) - patch, own.size());
                qint64 same = 0, all = 0;
                for (int y = 0; y < own.height(); y += 2) {
                    for (int x = 0; x < own.width(); x += 2) {
                        const QPoint at = found.place.topLeft() + QPoint(x, y);
                        // Pixels beyond the screen count as not shown; the test for them must come
                        // before screen.pixel().
                        same += screen.rect().contains(at) && alike(screen.pixel(at), own.pixel(x, y));
                        ++all;
                    }
                }
                found.shown = double(same) / double(all);
                return found;
            }
        }
    }
    return std::nullopt;
}

std::optional<QRect> shown_whole(const QImage &screen, QWidget &window)
{
    const std::optional<Placed> found = locate(screen, window);
    // Up to 2% of the sampled pixels may differ.
    if (!found || found->shown < 0.98 || !screen.rect().contains(found->place))
        return std::nullopt;
    return found->place;
}

QRect drawn_around(const QImage &before, const QImage &screen, QRect seed)
{
    QRect drawn = seed & screen.rect();
    // Pictures of different sizes cannot be compared pixel by pixel, so the clipped seed is
    // returned ungrown.
    if (drawn.isEmpty() || before.size() != screen.size())
        return drawn;
    // Walks a strip of `count` pixels from (x0, y0); one differing pixel is enough.
    const auto differs = [&](int x0, int y0, int dx, int dy, int count) {
        for (int i = 0; i < count; ++i)
            if (!alike(before.pixel(x0 + i * dx, y0 + i * dy), screen.pixel(x0 + i * dx, y0 + i * dy)))
                return true;
        return false;
    };
    // Each pass moves each side out by at most one pixel. A side that stood still is tried again
    // after another has grown, since its strip is then longer. The screen's edges bound the
    // growth, so the loop ends.
    for (bool grew = true; grew;) {
        grew = false;
        if (drawn.top() > 0 && differs(drawn.left(), drawn.top() - 1, 1, 0, drawn.width())) {
            drawn.setTop(drawn.top() - 1);
            grew = true;
        }
        if (drawn.bottom() + 1 < screen.height() && differs(drawn.left(), drawn.bottom() + 1, 1, 0, drawn.width())) {
            drawn.setBottom(drawn.bottom() + 1);
            grew = true;
        }
        if (drawn.left() > 0 && differs(drawn.left() - 1, drawn.top(), 0, 1, drawn.height())) {
            drawn.setLeft(drawn.left() - 1);
            grew = true;
        }
        if (drawn.right() + 1 < screen.width() && differs(drawn.right() + 1, drawn.top(), 0, 1, drawn.height())) {
            drawn.setRight(drawn.right() + 1);
            grew = true;
        }
    }
    return drawn;
}
