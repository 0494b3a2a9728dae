// A docked laptop: its 1366x768 panel, a 2560x1440 monitor to its right and a
// small 800x480 portable one beyond (common/monitors.json); ctest runs these
// cases alone on that desktop.
#include "window_fixture.h"

#include "placement/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// The part of a window its layout draws in.
QWidget &content_of(QWidget &window)
{
    return *window.findChild<QWidget *>(QStringLiteral("content"));
}

class Monitors : public Windows {
protected:
    void SetUp() override
    {
        if (QGuiApplication::screens().size() != 3)
            GTEST_SKIP() << "on the screens of monitors.json only";
        Windows::SetUp();
        laptop = QGuiApplication::screens().at(0);
        monitor = QGuiApplication::screens().at(1);
        portable = QGuiApplication::screens().at(2);
        session().exercise_type = 2;
    }

    // The menu's frame moved by a hand to the screen, and seen there.
    void move_menu_to(QScreen *screen, QPoint within = QPoint(60, 40))
    {
        menu->move(screen->availableGeometry().topLeft() + within);
        ASSERT_TRUE(wait_until([&] { return menu->screen() == screen; }, 3000)) << "the menu stays on its screen";
        process_events_for(50);
    }

    // Its whole layout in view, no scroll bar, the frame no larger than the
    // screen's free area; and how large the layout is drawn.
    double menu_drawn_whole()
    {
        auto *scroll = menu->findChild<QScrollArea *>(QStringLiteral("scroll"));
        EXPECT_TRUE(scroll);
        if (!scroll)
            return 0;
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        EXPECT_GE(scroll->viewport()->width(), scroll->widget()->minimumWidth());
        EXPECT_GE(scroll->viewport()->height(), scroll->widget()->minimumHeight());
        const QSize area = menu->screen()->availableGeometry().size();
        EXPECT_LE(menu->frameGeometry().width(), area.width());
        EXPECT_LE(menu->frameGeometry().height(), area.height());
        return layout_scale(content_of(*menu));
    }

    // Where the exercise opens: on which screen, and whether whole in its free area.
    void expect_exercise_on(QScreen *screen, const char *when)
    {
        exercise->show();
        process_events_for(50);
        EXPECT_EQ(exercise->screen(), screen) << when;
        EXPECT_TRUE(screen->availableGeometry().contains(exercise->frameGeometry()))
            << when << ": the frame lies out of the menu's screen";
    }

    QScreen *laptop = nullptr;
    QScreen *monitor = nullptr;
    QScreen *portable = nullptr;
};

TEST_F(Monitors, TheExerciseOpensOnTheMenusMonitorWhereverTheMenuWasMoved)
{
    menu->show();
    move_menu_to(laptop);
    expect_exercise_on(laptop, "first");
    exercise->done(TF_jouer1::mrAll);
    move_menu_to(monitor);
    expect_exercise_on(monitor, "after the menu moved to the monitor");
    exercise->done(TF_jouer1::mrAll);
    move_menu_to(laptop);
    expect_exercise_on(laptop, "after the menu came back");
    exercise->done(TF_jouer1::mrAll);
}

// The place the exercise was left holds while it lies whole on the menu's
// monitor; a place on the other monitor, or cut by the edge, gives way to
// the centre of the menu's.
TEST_F(Monitors, ThePlaceLeftHoldsOnlyWholeOnTheMenusMonitor)
{
    menu->show();
    move_menu_to(monitor);
    exercise->show();
    const QPoint left_at = monitor->availableGeometry().topLeft() + QPoint(300, 200);
    exercise->move(left_at);
    exercise->done(TF_jouer1::mrAll);
    expect_exercise_on(monitor, "again");
    EXPECT_EQ(exercise->pos(), left_at) << "the place left is kept";
    exercise->done(TF_jouer1::mrAll);

    move_menu_to(laptop);
    expect_exercise_on(laptop, "with the place left on the monitor");
    const QRect area = laptop->availableGeometry();
    const QSize frame = exercise->frameGeometry().size();
    EXPECT_EQ(exercise->pos(), QPoint(area.x() + std::max(0, (area.width() - frame.width()) / 2),
                                      area.y() + std::max(0, (area.height() - frame.height()) / 2)));
    // Left overhanging the laptop's right edge, towards the monitor.
    exercise->move(area.right() - frame.width() / 2, area.y() + 10);
    exercise->done(TF_jouer1::mrAll);
    expect_exercise_on(laptop, "with the place left over the edge");
}

// Moved onto the small monitor the menu is drawn smaller to fit it; back on
// the large one, at its designed size again; and the exercise opened on the
// small one fits it too.
TEST_F(Monitors, AWindowMovedToAMonitorOfAnotherSizeIsFittedThere)
{
    menu->show();
    const QSize designed = content_of(*menu).minimumSize();
    move_menu_to(monitor);
    EXPECT_EQ(menu_drawn_whole(), 1.0);
    move_menu_to(portable, QPoint(0, 0));
    const double small = menu_drawn_whole();
    EXPECT_LT(small, 1.0) << "drawn at the monitor's size on the portable one";
    expect_exercise_on(portable, "on the portable monitor");
    EXPECT_LT(layout_scale(content_of(*exercise)), 1.0);
    exercise->done(TF_jouer1::mrAll);
    move_menu_to(monitor);
    EXPECT_EQ(menu_drawn_whole(), 1.0) << "still drawn small on the large monitor";
    EXPECT_EQ(content_of(*menu).minimumSize(), designed);
    expect_exercise_on(monitor, "back on the large monitor");
    EXPECT_EQ(layout_scale(content_of(*exercise)), 1.0);
}

} // namespace
