#pragma once

// The fixtures of the desktop tests: both windows on the run's desktop, and a
// person's hand and eye on it where the compositor takes them.
#include "compositor.h"
#include "desktop.h"
#include "openbox_desktop.h"
#include "screen_picture.h"
#include "shell/controls.h"
#include "ui_U_jouer1.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

// The whole screen, where a window's content begins on it, and its pixels
// to a point of the layout.
struct Screen {
    QImage picture;
    QPoint origin;
    double ratio = 1;
};
using Shot = std::function<Screen(QWidget &window)>;
// Reads every enabled caption of the window from the screen.
void expect_captions_read(QWidget &window, const Shot &shot);

class Desktop : public Windows {
protected:
    void SetUp() override
    {
        if (const QString why = desktop_unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        Windows::SetUp();
    }

    bool x11() const { return desktop_settings().kind->told_by_x_server; }

    // Both windows' captions as they read on the screen: the menu, then the
    // exercise once a note has played (its answer buttons enabled).
    void expect_both_windows_read(const Shot &shot)
    {
        show_menu();
        expect_captions_read(*menu, shot);
        in_exercise("SB_jouer1", [&] {
            QTest::mouseClick(exercise->ui->Button1, Qt::LeftButton);
            ASSERT_TRUE(wait_until([&] { return exercise->ui->A->isEnabled(); }, 5000));
            expect_captions_read(*exercise, shot);
        });
    }

    // Shown, drawn and (under X11) framed by the window manager, which then
    // leaves it alone for a moment.
    void settle(QWidget &window)
    {
        ASSERT_TRUE(wait_until([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000));
        if (x11()) {
            ASSERT_TRUE(wait_until(
                [&] { return x11_window(window.winId()).frame != x11_window(window.winId()).client; }, 5000));
        }
        process_events_for(300);
    }

    // Opens an exercise from its menu button and runs the checks while it is
    // shown, then leaves it with « Menu ».
    void in_exercise(const char *button, const std::function<void()> &inside)
    {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            settle(*exercise);
            ran = true;
            inside();
            QTest::mouseClick(exercise->ui->BitBtn1, Qt::LeftButton);
        });
        QTest::mouseClick(control_named<QAbstractButton>(*menu, button), Qt::LeftButton);
        ASSERT_TRUE(ran) << button << " did not open its exercise";
    }

    void show_menu()
    {
        menu->show();
        settle(*menu);
    }

    // No scroll bar, and the whole layout in view, in Qt's pixels and in the
    // screen's.
    static void expect_whole(QWidget &window)
    {
        auto *scroll = window.findChild<QScrollArea *>(QStringLiteral("scroll"));
        ASSERT_TRUE(scroll);
        // A Wayland compositor gives a window its room after it shows; on a
        // busy machine, a while after.
        wait_until(
            [&] {
                const QSize layout = scroll->widget()->minimumSize();
                return !scroll->horizontalScrollBar()->isVisible() && !scroll->verticalScrollBar()->isVisible()
                       && scroll->viewport()->width() >= layout.width()
                       && scroll->viewport()->height() >= layout.height();
            },
            3000);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        const QSize layout = scroll->widget()->minimumSize();
        EXPECT_GE(scroll->viewport()->width(), layout.width());
        EXPECT_GE(scroll->viewport()->height(), layout.height());
        if (desktop_settings().kind->told_by_x_server) {
            const double ratio = window.devicePixelRatioF();
            const QRect client = x11_window(window.winId()).client;
            EXPECT_GE(client.width(), std::floor(layout.width() * ratio)) << "at " << ratio;
            EXPECT_GE(client.height(), std::floor(layout.height() * ratio)) << "at " << ratio;
        }
    }

    // Lies wholly in the work area, frame included: on the screen, clear of
    // the panels.
    void expect_in_work_area(QWidget &window)
    {
        const QRect area = x11_work_area();
        SCOPED_TRACE(window.windowTitle().toStdString());
        ASSERT_FALSE(area.isEmpty()) << "openbox gives no work area";
        // A window shown again keeps its last frame's extents while the
        // window manager places it anew; on a busy machine, a while after.
        wait_until([&] { return area.contains(x11_window(window.winId()).frame); }, 5000);
        const QRect frame = x11_window(window.winId()).frame;
        EXPECT_TRUE(area.contains(frame))
            << "the frame at " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
            << ", the work area " << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
    }
};

// A person's hand and eye on mutter, gnome-shell and kwin: everything goes
// through the compositor, as a user's clicks and keys do.
class OnTheDesktop : public Desktop {
protected:
    void SetUp() override
    {
        if (!compositor())
            GTEST_SKIP() << "only where the compositor itself takes the input and shows the screen";
        Desktop::SetUp();
    }

    Compositor &hand() { return *compositor(); }
    int pictures_taken_ = 0;

    // A length of the layout in the picture's pixels.
    int px(double points) const { return int(std::lround(points * desktop_settings().scale)); }

    // Where the window shows whole on the screen. A busy machine's compositor
    // draws a window's first frame, or moves it into place, a while after it
    // shows, and a picture of a large screen takes seconds there: a few
    // pictures, over up to ten seconds.
    std::optional<QRect> find(QWidget &window)
    {
        if (!hand().takes_pictures())
            return find_told(window);
        QElapsedTimer waited;
        waited.start();
        for (int taken = 1;; ++taken) {
            const QImage screen = picture();
            if (screen.isNull())
                return std::nullopt;
            if (const std::optional<QRect> found = shown_whole(screen, window, desktop_settings().scale))
                return found;
            // A picture of a 4K screen takes seconds on two busy cores.
            if (taken >= 3 && waited.elapsed() > 30000)
                return std::nullopt;
        }
    }

    // The window as the compositor tells of it: this process's, by its title.
    static std::optional<ToldWindow> told(QWidget &window, const std::vector<ToldWindow> &windows)
    {
        for (const ToldWindow &w : windows)
            if (w.pid == QCoreApplication::applicationPid() && w.caption == window.windowTitle())
                return w;
        return std::nullopt;
    }

    std::optional<std::vector<ToldWindow>> windows_told()
    {
        process_events_for(300);
        std::optional<std::vector<ToldWindow>> windows = hand().windows();
        if (!windows)
            ADD_FAILURE() << "the compositor tells no windows";
        return windows;
    }

    // Where a compositor that takes no pictures shows the window whole, by
    // what it tells: the window on its screen, not minimised, and no window
    // stacked over any of it. Its content, in the screen's device pixels.
    std::optional<QRect> find_told(QWidget &window)
    {
        QElapsedTimer waited;
        waited.start();
        const QRectF screen(QPointF(0, 0), QSizeF(desktop_settings().screen) / desktop_settings().scale);
        std::optional<std::vector<ToldWindow>> windows;
        do {
            windows = windows_told();
            if (!windows)
                return std::nullopt;
            if (const std::optional<ToldWindow> w = told(window, *windows)) {
                const bool covered = std::any_of(windows->begin(), windows->end(), [&](const ToldWindow &other) {
                    return other.stacking > w->stacking && !other.minimized && other.frame.intersects(w->client);
                });
                if (!w->minimized && !covered && screen.contains(w->client))
                    return QRect(px(w->client.x()), px(w->client.y()), px(w->client.width()), px(w->client.height()));
            }
        } while (waited.elapsed() < 10000);
        // What was told, for the failure that follows.
        std::printf("%s is not shown whole; the compositor tells, bottom first:\n", qPrintable(window.windowTitle()));
        for (const ToldWindow &w : *windows)
            std::printf("  [%d] \"%s\" pid %lld: frame %g,%g %gx%g, content %g,%g %gx%g, work area %g,%g %gx%g%s%s\n",
                        w.stacking, qPrintable(w.caption), w.pid, w.frame.x(), w.frame.y(), w.frame.width(),
                        w.frame.height(), w.client.x(), w.client.y(), w.client.width(), w.client.height(),
                        w.work_area.x(), w.work_area.y(), w.work_area.width(), w.work_area.height(),
                        w.active ? ", active" : "", w.minimized ? ", minimised" : "");
        return std::nullopt;
    }

    // The screen's height in its device pixels.
    static int screen_height() { return desktop_settings().screen.height(); }

    QImage picture()
    {
        process_events_for(300);
        const QImage screen = hand().picture();
        if (screen.isNull()) {
            ADD_FAILURE() << "no picture of the screen";
            return screen;
        }
        // Kept for a person to look at, where asked.
        if (const QString folder = qEnvironmentVariable("TONAVELLE_DESKTOP_PICTURES"); !folder.isEmpty()) {
            const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
            screen.save(QDir(folder).filePath(
                QStringLiteral("%1-%2.png").arg(QString::fromLatin1(test->name())).arg(++pictures_taken_)));
        }
        return screen;
    }

    // As a person's pointer comes, moving over the spot: Qt's own title bar on
    // Wayland places a press where the pointer last moved, and a pointer that
    // only jumped in has not moved there yet.
    void click(QPoint at)
    {
        hand().move_pointer(at - QPoint(2, 2));
        process_events_for(50);
        hand().move_pointer(at);
        process_events_for(100);
        hand().left_button(true);
        process_events_for(80);
        hand().left_button(false);
        process_events_for(400);
    }

    // A key pressed, and its effect waited for: on a busy machine the
    // compositor passes it on a while after.
    bool press(int code, const std::function<bool()> &done)
    {
        hand().key(code, true);
        process_events_for(60);
        hand().key(code, false);
        return wait_until(done, 5000);
    }

    // Drags a window by its title bar, just above its content.
    void drag_by_title(const QRect &content, QPoint by)
    {
        QPoint at(content.center().x(), content.top() - px(12));
        hand().move_pointer(at);
        process_events_for(100);
        hand().left_button(true);
        process_events_for(150);
        for (int step = 1; step <= 10; ++step) {
            hand().move_pointer(at + by * step / 10);
            process_events_for(40);
        }
        hand().left_button(false);
        process_events_for(500);
    }

    // The exercise moved off the menu, and a click on what shows of the menu:
    // the desktop activates the blocked window, as a user's click does. False
    // where nothing of the menu shows (GNOME moves the two together).
    bool click_the_blocked_menu(const QRect &menu_place)
    {
        const std::optional<QRect> front = find(*exercise);
        if (!front) {
            ADD_FAILURE() << "the exercise is not shown whole";
            return false;
        }
        // Its corner to the menu's middle, the whole exercise kept on the
        // screen, clear of a panel.
        const int free_height = screen_height() - px(desktop_settings().panels.bottom());
        const int screen_width = desktop_settings().screen.width();
        const QPoint to(std::clamp(menu_place.center().x(), 0, screen_width - front->width() - px(10)),
                        std::clamp(menu_place.center().y(), px(60), free_height - front->height() - px(10)));
        drag_by_title(*front, to - front->topLeft());
        if (!hand().takes_pictures())
            return click_the_told_menu();
        const QImage screen = picture();
        const std::optional<Placed> moved = locate(screen, *exercise, desktop_settings().scale);
        const std::optional<Placed> blocked = locate(screen, *menu, desktop_settings().scale);
        if (!moved || !blocked) {
            EXPECT_TRUE(moved) << "the exercise is not on the screen after its move";
            return false;
        }
        // A point of the menu that shows, well clear of the exercise's frame.
        const QRect clear = moved->place.adjusted(-px(40), -px(60), px(40), px(40));
        for (int y = px(40); y < blocked->place.height() - px(40); y += px(20)) {
            for (int x = px(40); x < blocked->place.width() - px(40); x += px(20)) {
                const QPoint at = blocked->place.topLeft() + QPoint(x, y);
                if (!clear.contains(at) && screen.rect().contains(at)
                    && alike(screen.pixel(at), blocked->own.pixel(x, y), blocked->tolerance)) {
                    click(at);
                    return true;
                }
            }
        }
        return false;
    }

    // The same by what the compositor tells: a point of the menu that no
    // window covers, well clear of the exercise's frame.
    bool click_the_told_menu()
    {
        const std::optional<std::vector<ToldWindow>> windows = windows_told();
        const std::optional<ToldWindow> blocked = windows ? told(*menu, *windows) : std::nullopt;
        if (!blocked) {
            ADD_FAILURE() << "the compositor does not tell the menu";
            return false;
        }
        const auto device = [&](const QRectF &r) { return QRect(px(r.x()), px(r.y()), px(r.width()), px(r.height())); };
        const QRect place = device(blocked->client);
        for (int y = px(40); y < place.height() - px(40); y += px(20)) {
            for (int x = px(40); x < place.width() - px(40); x += px(20)) {
                const QPoint at = place.topLeft() + QPoint(x, y);
                const bool covered = std::any_of(windows->begin(), windows->end(), [&](const ToldWindow &other) {
                    return other.stacking > blocked->stacking && !other.minimized
                           && device(other.frame).adjusted(-px(40), -px(40), px(40), px(40)).contains(at);
                });
                if (!covered && at.y() < screen_height() - px(desktop_settings().panels.bottom())) {
                    click(at);
                    return true;
                }
            }
        }
        return false;
    }

    // Both frames within the work area the compositor tells, where it tells one.
    void expect_in_told_work_area()
    {
        const std::optional<std::vector<ToldWindow>> windows = windows_told();
        if (!windows)
            return;
        for (QWidget *window : {static_cast<QWidget *>(menu), static_cast<QWidget *>(exercise)}) {
            const std::optional<ToldWindow> w = told(*window, *windows);
            ASSERT_TRUE(w) << window->windowTitle().toStdString() << " is not told";
            // KWin's geometry may be fractional: within a pixel.
            EXPECT_TRUE(w->work_area.adjusted(-1, -1, 1, 1).contains(w->frame))
                << window->windowTitle().toStdString() << ": the frame at " << w->frame.x() << "," << w->frame.y()
                << " " << w->frame.width() << "x" << w->frame.height() << ", the work area " << w->work_area.x() << ","
                << w->work_area.y() << " " << w->work_area.width() << "x" << w->work_area.height();
        }
    }
};
