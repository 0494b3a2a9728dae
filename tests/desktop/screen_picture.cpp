// Windows found in pictures of the screen, by their own rendering.
#include "screen_picture.h"

#include <QSet>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

bool alike(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

namespace {

// The share of the window's own pixels the screen shows at `place`. Where the
// compositor scaled what Qt drew, and `own` was resampled likewise, they are
// compared by the mean colours of 8-pixel blocks, which two resamplings keep
// alike where their edge pixels differ.
double shown_share(const QImage &screen, const QRect &place, const QImage &own, int tolerance)
{
    const int block = tolerance > 8 ? 8 : 1;
    const auto mean = [block](const QImage &image, QPoint at) {
        int r = 0, g = 0, b = 0;
        for (int j = 0; j < block; ++j)
            for (int i = 0; i < block; ++i) {
                const QRgb p = image.pixel(at + QPoint(i, j));
                r += qRed(p);
                g += qGreen(p);
                b += qBlue(p);
            }
        const int n = block * block;
        return qRgb(r / n, g / n, b / n);
    };
    qint64 same = 0, all = 0;
    const int step = std::max(2, block);
    for (int y = 0; y + block <= own.height(); y += step) {
        for (int x = 0; x + block <= own.width(); x += step) {
            const QPoint at = place.topLeft() + QPoint(x, y);
            same += screen.rect().contains(QRect(at, QSize(block, block)))
                    && alike(mean(screen, at), mean(own, QPoint(x, y)), tolerance);
            ++all;
        }
    }
    return all ? double(same) / double(all) : 0;
}

} // namespace

// By one of its busiest patches (a plain one would match anywhere) that shows.
std::optional<Placed> locate(const QImage &screen, QWidget &window, double scale)
{
    Placed found;
    found.own = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (scale > 0 && std::abs(found.own.devicePixelRatio() - scale) > 0.01) {
        found.own =
            found.own.scaled(int(std::lround(window.width() * scale)), int(std::lround(window.height() * scale)),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        found.tolerance = 40;
    }
    const QImage &own = found.own;
    const int side = 24;
    // Resampled twice, a few edge pixels of a patch may differ more.
    const int misses_allowed = found.tolerance > 8 ? side * side / 20 : 0;
    std::vector<std::pair<int, QPoint>> patches;
    for (int y = own.height() / 8; y + side < own.height(); y += own.height() / 8) {
        for (int x = own.width() / 8; x + side < own.width(); x += own.width() / 8) {
            QSet<QRgb> colours;
            for (int i = 0; i < side; i += 2)
                for (int j = 0; j < side; j += 2)
                    colours.insert(own.pixel(x + i, y + j));
            patches.emplace_back(-int(colours.size()), QPoint(x, y));
        }
    }
    std::sort(patches.begin(), patches.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    patches.resize(std::min<std::size_t>(patches.size(), 8));
    const auto patch_at = [&](QPoint patch, int sx, int sy) {
        int misses = 0;
        for (int j = 0; j < side; ++j) {
            const QRgb *line = reinterpret_cast<const QRgb *>(screen.constScanLine(sy + j)) + sx;
            const QRgb *want = reinterpret_cast<const QRgb *>(own.constScanLine(patch.y() + j)) + patch.x();
            for (int i = 0; i < side; ++i)
                if (!alike(line[i], want[i], found.tolerance) && ++misses > misses_allowed)
                    return false;
        }
        return true;
    };
    // An exact rendering is where its patch first matches. A resampled one,
    // matched loosely, may match a like place (one answer key for another):
    // the place where most of it shows wins.
    std::optional<Placed> best;
    for (const auto &[busy, patch] : patches) {
        int candidates = 0;
        for (int sy = 0; sy + side <= screen.height(); ++sy) {
            for (int sx = 0; sx + side <= screen.width(); ++sx) {
                if (!patch_at(patch, sx, sy))
                    continue;
                found.place = QRect(QPoint(sx, sy) - patch, own.size());
                found.shown = shown_share(screen, found.place, own, found.tolerance);
                if (found.tolerance <= 8)
                    return found;
                // A resampled rendering may lie a pixel off its patch's place.
                const QRect matched = found.place;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (const double shown = shown_share(screen, matched.translated(dx, dy), own, found.tolerance);
                            shown > found.shown) {
                            found.place = matched.translated(dx, dy);
                            found.shown = shown;
                        }
                if (!best || found.shown > best->shown)
                    best = found;
                if (best->shown >= 0.99)
                    return best;
                if (++candidates == 20)
                    break;
            }
            if (candidates == 20)
                break;
        }
    }
    return best;
}

std::optional<QRect> shown_whole(const QImage &screen, QWidget &window, double scale)
{
    const std::optional<Placed> found = locate(screen, window, scale);
    // Scaled by the compositor, a few blocks along sharp edges differ.
    const double whole = found && found->tolerance > 8 ? 0.95 : 0.98;
    if (!found || found->shown < whole || !screen.rect().contains(found->place))
        return std::nullopt;
    return found->place;
}

QRect drawn_around(const QImage &before, const QImage &screen, QRect seed)
{
    QRect drawn = seed & screen.rect();
    if (drawn.isEmpty() || before.size() != screen.size())
        return drawn;
    const auto differs = [&](int x0, int y0, int dx, int dy, int count) {
        for (int i = 0; i < count; ++i)
            if (!alike(before.pixel(x0 + i * dx, y0 + i * dy), screen.pixel(x0 + i * dx, y0 + i * dy)))
                return true;
        return false;
    };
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
