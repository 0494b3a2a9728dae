// Two monitors side by side, as a docked laptop has them: where the windows
// open with the pointer on either, where the exercise opens once the menu has
// been moved across and back, and what is left once the second is unplugged.
// Each time both windows lie whole in the work area of the menu's monitor,
// with no scroll bar, the exercise over the menu and the keys with it.
#include "desktop_fixture.h"
#include "placement/placement.h"

#include <linux/input-event-codes.h>

namespace {

// Where a window shows whole, in the compositor's coordinates.
struct Seen {
    int monitor = -1;
    QRectF content;
    QRectF frame; // its content alone where the compositor tells no frame
};

class TwoMonitors : public OnTheDesktop {
protected:
    void SetUp() override
    {
        OnTheDesktop::SetUp();
        if (IsSkipped())
            return;
        if (desktop_settings().second.isEmpty())
            GTEST_SKIP() << "one monitor here";
        ASSERT_EQ(hand().monitors().size(), 2u) << "the desktop does not tell two monitors";
    }

    // Device pixels per unit of the compositor's coordinates on a monitor.
    static double pixels_per_unit(const ToldMonitor &monitor)
    {
        return monitor.pixels.isEmpty() ? monitor.scale : monitor.pixels.width() / monitor.geometry.width();
    }

    static int monitor_at(const std::vector<ToldMonitor> &monitors, QPointF at)
    {
        for (size_t i = 0; i < monitors.size(); ++i)
            if (monitors[i].geometry.contains(at))
                return int(i);
        return -1;
    }

    static QString text(const QRectF &r)
    {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }

    // The pointer to a point of the layout of monitors.
    void pointer_to(QPointF at)
    {
        const std::vector<ToldMonitor> monitors = hand().monitors();
        const int on = monitor_at(monitors, at);
        ASSERT_GE(on, 0) << "no monitor at " << at.x() << "," << at.y();
        const ToldMonitor &monitor = monitors[size_t(on)];
        hand().move_pointer_on(on, ((at - monitor.geometry.topLeft()) * pixels_per_unit(monitor)).toPoint());
    }

    // Where the window shows whole, as the compositor tells, or else as found
    // in the monitors' pictures; nothing where it shows on none.
    std::optional<Seen> seen_now(QWidget &window)
    {
        process_events_for(200);
        const std::vector<ToldMonitor> monitors = hand().monitors();
        if (const std::optional<std::vector<ToldWindow>> windows = hand().windows()) {
            const std::optional<ToldWindow> w = told(window, *windows);
            if (!w || w->minimized)
                return std::nullopt;
            const bool covered = std::any_of(windows->begin(), windows->end(), [&](const ToldWindow &other) {
                return other.stacking > w->stacking && !other.minimized && other.frame.intersects(w->client);
            });
            const int on = monitor_at(monitors, w->client.center());
            if (covered || on < 0 || !monitors[size_t(on)].geometry.contains(w->client))
                return std::nullopt;
            return Seen{on, w->client, w->frame};
        }
        for (size_t on = 0; on < monitors.size(); ++on) {
            const QImage screen = hand().picture_of(int(on));
            if (screen.isNull())
                continue;
            const double per_unit = screen.width() / monitors[on].geometry.width();
            // Drawn at the monitor's scale, or at the program's own where the
            // compositor shows it pixel for pixel (an X client on GNOME).
            for (double ratio : {monitors[on].scale, window.devicePixelRatioF()}) {
                if (const std::optional<QRect> found = shown_whole(screen, window, ratio)) {
                    const QRectF content(monitors[on].geometry.topLeft() + QPointF(found->topLeft()) / per_unit,
                                         QSizeF(found->size()) / per_unit);
                    return Seen{int(on), content, content};
                }
            }
        }
        return std::nullopt;
    }

    // The same, waited for on that monitor (or any): a desktop moves, frames
    // and draws a window a while after it is asked to.
    std::optional<Seen> seen(QWidget &window, int monitor = -1)
    {
        QElapsedTimer waited;
        waited.start();
        std::optional<Seen> last;
        do {
            last = seen_now(window);
            if (last && (monitor < 0 || last->monitor == monitor))
                return last;
        } while (waited.elapsed() < 10000);
        tell_what_is_told(window);
        return last;
    }

    // The monitors and windows as told, for the failure that follows.
    void tell_what_is_told(QWidget &window)
    {
        std::printf("%s is not shown whole where awaited; told:\n", qPrintable(window.windowTitle()));
        for (const ToldMonitor &m : hand().monitors())
            std::printf("  monitor %s at scale %g, work area %s\n", qPrintable(text(m.geometry)), m.scale,
                        qPrintable(text(m.work_area)));
        if (const std::optional<std::vector<ToldWindow>> windows = hand().windows())
            for (const ToldWindow &w : *windows)
                std::printf("  [%d] \"%s\": frame %s, content %s%s\n", w.stacking, qPrintable(w.caption),
                            qPrintable(text(w.frame)), qPrintable(text(w.client)), w.minimized ? ", minimised" : "");
        auto *scroll = window.findChild<QScrollArea *>(QStringLiteral("scroll"));
        std::printf("  Qt: on %s, %dx%d, drawn at %g\n", qPrintable(window.screen()->name()), window.width(),
                    window.height(), scroll ? layout_scale(*scroll->widget()) : 0.0);
    }

    // Whole on that monitor: its frame in the monitor's work area, its whole
    // layout in view with no scroll bar, and drawn at its designed size
    // wherever that fits the monitor.
    void expect_whole_on(QWidget &window, int monitor, const std::optional<Seen> &where)
    {
        SCOPED_TRACE(window.windowTitle().toStdString());
        ASSERT_TRUE(where) << "not shown whole on any monitor";
        EXPECT_EQ(where->monitor, monitor) << "on the other monitor, at " << text(where->content).toStdString();
        const std::vector<ToldMonitor> monitors = hand().monitors();
        ASSERT_LT(size_t(where->monitor), monitors.size());
        const ToldMonitor &on = monitors[size_t(where->monitor)];
        // A compositor's geometry may be fractional: within a pixel.
        EXPECT_TRUE(on.work_area.adjusted(-1, -1, 1, 1).contains(where->frame))
            << "the frame at " << text(where->frame).toStdString() << ", the work area "
            << text(on.work_area).toStdString();
        expect_whole(window);
        // The designed layout and the frame, in the program's own units: the
        // frame told, or Qt's own where the compositor tells none. A few
        // points spare for a title bar the program cannot measure.
        auto *scroll = window.findChild<QScrollArea *>(QStringLiteral("scroll"));
        const double drawn = layout_scale(*scroll->widget());
        const QSizeF told_frame =
            (where->frame.size() - where->content.size()) * pixels_per_unit(on) / window.devicePixelRatioF();
        const QSizeF frame = told_frame.isNull() ? QSizeF(window.frameGeometry().size() - window.size()) : told_frame;
        const QSizeF designed = QSizeF(scroll->widget()->minimumSize()) / drawn + frame;
        const QSizeF room = on.work_area.size() * pixels_per_unit(on) / window.devicePixelRatioF();
        if (designed.width() <= room.width() - 8 && designed.height() <= room.height() - 8) {
            EXPECT_DOUBLE_EQ(drawn, 1) << "drawn smaller on a monitor its layout fits: Qt has it on "
                                       << window.screen()->name().toStdString() << " at " << window.devicePixelRatioF()
                                       << ", " << window.width() << "x" << window.height();
        }
    }

    // The exercise open over the menu, on the menu's monitor: both whole
    // there, and the keys with the exercise.
    void expect_exercise_over_the_menu(int monitor, const Seen &menu_seen)
    {
        const std::optional<Seen> front = seen(*exercise, monitor);
        expect_whole_on(*exercise, monitor, front);
        if (!front)
            return;
        EXPECT_TRUE(menu_seen.content.contains(front->content.center()))
            << "the exercise at " << text(front->content).toStdString() << " is not over the menu at "
            << text(menu_seen.content).toStdString();
        EXPECT_TRUE(wait_until([&] { return exercise->isActiveWindow(); }, 3000)) << "the keys are not the exercise's";
        const int answered = session().attempt_count;
        ASSERT_TRUE(press(KEY_SPACE, [&] { return exercise->ui->A->isEnabled(); })) << "Space did not play the note";
        EXPECT_TRUE(press(KEY_A, [&] { return session().attempt_count == answered + 1; })) << "a did not answer";
    }

    // The menu shown whole on a monitor, and the exercise opened over it;
    // the menu as seen.
    std::optional<Seen> expect_both_whole_on(int monitor)
    {
        const std::optional<Seen> menu_seen = seen(*menu, monitor);
        expect_whole_on(*menu, monitor, menu_seen);
        if (!menu_seen)
            return std::nullopt;
        in_exercise("SB_jouer1", [&] { expect_exercise_over_the_menu(monitor, *menu_seen); });
        return menu_seen;
    }

    // Drags a window by its title bar until its middle is at that of the
    // monitor's work area, as a person does, across the monitors' edge; a
    // window taller than that monitor is dropped with its title bar at the
    // top, as a person would.
    void drag_to(const Seen &window, int monitor)
    {
        const QRectF area = hand().monitors().at(size_t(monitor)).work_area;
        const double title =
            window.frame.top() < window.content.top() ? (window.content.top() - window.frame.top()) / 2 : 12;
        const QPointF from(window.content.center().x(), window.content.top() - title);
        const QPointF to = from + area.center() - window.content.center();
        const QPointF by = QPointF(to.x(), std::max(to.y(), area.top() + title)) - from;
        pointer_to(from);
        process_events_for(100);
        hand().left_button(true);
        process_events_for(150);
        for (int step = 1; step <= 20; ++step) {
            pointer_to(from + by * step / 20);
            process_events_for(40);
        }
        hand().left_button(false);
        process_events_for(500);
    }
};

// The program started with the pointer on each monitor in turn.
TEST_F(TwoMonitors, BothWindowsOpenWholeWhereverThePointerIs)
{
    for (int pointer : {0, 1}) {
        SCOPED_TRACE(pointer == 0 ? "the pointer on the first monitor" : "the pointer on the second monitor");
        make_windows();
        pointer_to(hand().monitors().at(size_t(pointer)).work_area.center());
        show_menu();
        const std::optional<Seen> menu_seen = seen(*menu);
        ASSERT_TRUE(menu_seen) << "the menu is not shown whole";
        std::printf("with the pointer on monitor %d, the menu opens on monitor %d (Qt: %s at %g)\n", pointer,
                    menu_seen->monitor, qPrintable(menu->screen()->name()), menu->devicePixelRatioF());
        expect_both_whole_on(menu_seen->monitor);
        menu->hide();
    }
}

// The menu dragged to the other monitor and back, the exercise opened after
// each move, having first been opened where the menu started.
TEST_F(TwoMonitors, TheExerciseFollowsTheMenuAcrossAndBack)
{
    pointer_to(hand().monitors().at(0).work_area.center());
    show_menu();
    std::optional<Seen> menu_seen = seen(*menu);
    ASSERT_TRUE(menu_seen) << "the menu is not shown whole";
    const int start = menu_seen->monitor;
    menu_seen = expect_both_whole_on(start);
    for (int to : {1 - start, start}) {
        SCOPED_TRACE(to == start ? "moved back" : "moved across");
        ASSERT_TRUE(menu_seen);
        drag_to(*menu_seen, to);
        menu_seen = expect_both_whole_on(to);
    }
}

// Where the desktop can take the second monitor away: the menu left there
// comes whole to the first, and the exercise opens over it there.
TEST_F(TwoMonitors, UnpluggingTheMenusMonitorBringsBothWindowsToTheOther)
{
    pointer_to(hand().monitors().at(0).work_area.center());
    show_menu();
    std::optional<Seen> menu_seen = seen(*menu);
    ASSERT_TRUE(menu_seen) << "the menu is not shown whole";
    if (menu_seen->monitor == 0) {
        drag_to(*menu_seen, 1);
        menu_seen = seen(*menu, 1);
    }
    ASSERT_TRUE(menu_seen && menu_seen->monitor == 1) << "the menu could not be brought to the second monitor";
    in_exercise("SB_jouer1", [&] { expect_exercise_over_the_menu(1, *menu_seen); });
    if (!hand().unplug_second())
        GTEST_SKIP() << "this desktop cannot take a monitor away";
    ASSERT_TRUE(wait_until([&] { return hand().monitors().size() == 1; }, 5000)) << "the second monitor stays";
    expect_both_whole_on(0);
}

} // namespace
