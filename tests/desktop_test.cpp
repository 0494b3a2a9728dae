// The windows on a real window manager (openbox on Xvfb) or compositor (weston,
// headless): what the offscreen platform cannot show. What the X server and the
// window manager say is read with the X utilities, not from Qt.
#include "desktop.h"
#include "shell/controls.h"
#include "ui_U_jouer1.h"
#include "ui_U_une.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

class Desktop : public Windows {
protected:
    void SetUp() override
    {
        if (const QString why = desktop_unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        Windows::SetUp();
    }

    bool x11() const { return !desktop_settings().wayland; }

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
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        const QSize layout = scroll->widget()->minimumSize();
        EXPECT_GE(scroll->viewport()->width(), layout.width());
        EXPECT_GE(scroll->viewport()->height(), layout.height());
        if (!desktop_settings().wayland) {
            const double ratio = window.devicePixelRatioF();
            const QRect client = x11_window(window.winId()).client;
            EXPECT_GE(client.width(), std::floor(layout.width() * ratio)) << "at " << ratio;
            EXPECT_GE(client.height(), std::floor(layout.height() * ratio)) << "at " << ratio;
        }
    }

    // Starts on the screen (its title bar reachable), and lies wholly on it
    // where it fits.
    void expect_on_screen(QWidget &window)
    {
        const QRect frame = x11_window(window.winId()).frame;
        const QRect screen(QPoint(0, 0), desktop_settings().screen);
        SCOPED_TRACE(window.windowTitle().toStdString());
        EXPECT_GE(frame.left(), 0);
        EXPECT_GE(frame.top(), 0);
        if (frame.width() <= screen.width() && frame.height() <= screen.height()) {
            EXPECT_TRUE(screen.contains(frame))
                << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        }
    }
};

TEST_F(Desktop, BothWindowsOpenWholeWithoutScrollBars)
{
    show_menu();
    expect_whole(*menu);
    for (const char *button : {"SpeedButton1", "SpeedButton2", "SB_jouer1"}) {
        SCOPED_TRACE(button);
        in_exercise(button, [&] { expect_whole(*exercise); });
    }
}

TEST_F(Desktop, BothFramesStartOnTheScreen)
{
    if (!x11())
        GTEST_SKIP() << "a Wayland compositor places the windows itself";
    show_menu();
    expect_on_screen(*menu);
    in_exercise("SpeedButton2", [&] { expect_on_screen(*exercise); });
}

TEST_F(Desktop, TheExerciseStaysInFrontOfTheMenuItBlocks)
{
    show_menu();
    in_exercise("SpeedButton2", [&] {
        if (!x11()) {
            // The compositor is told through the window's parent.
            EXPECT_EQ(exercise->windowHandle()->transientParent(), menu->windowHandle());
            return;
        }
        EXPECT_EQ(x11_window(exercise->winId()).transient_for, menu->winId());
        // A click on what shows of the menu, at the screen's left edge.
        x11_tool({"xdotool", "windowmove", QString::number(menu->winId()), "0", "0"});
        process_events_for(300);
        const QRect blocked = x11_window(menu->winId()).client, front = x11_window(exercise->winId()).frame;
        if (front.left() - blocked.left() < 4) {
            ADD_FAILURE() << "the menu does not show beside the exercise on this screen";
            return;
        }
        x11_tool({"xdotool", "mousemove", QString::number((blocked.left() + front.left()) / 2),
                  QString::number(blocked.top() + blocked.height() / 2), "click", "1"});
        process_events_for(500);
        EXPECT_EQ(x11_active_window(), exercise->winId());
        ASSERT_FALSE(x11_stacking().empty());
        EXPECT_EQ(x11_stacking().back(), exercise->winId());
        EXPECT_TRUE(exercise->isActiveWindow());
    });
}

TEST_F(Desktop, MinimisingTheExerciseTakesTheMenuAlong)
{
    if (!x11())
        GTEST_SKIP() << "a Wayland client is told nothing of minimising";
    show_menu();
    in_exercise("SpeedButton2", [&] {
        const quint64 front = exercise->winId(), blocked = menu->winId();
        x11_tool({"xdotool", "windowminimize", QString::number(front)}); // the frame's minimise box
        EXPECT_TRUE(wait_until([&] { return x11_window(front).iconic && x11_window(blocked).iconic; }, 3000))
            << "the blocked menu stays on show";
        x11_tool({"xdotool", "windowactivate", QString::number(front)}); // its task bar entry
        EXPECT_TRUE(wait_until([&] { return !x11_window(front).iconic && !x11_window(blocked).iconic; }, 3000));
        process_events_for(300);
        EXPECT_EQ(x11_active_window(), front);
        EXPECT_EQ(x11_stacking().back(), front);
    });
}

TEST_F(Desktop, UnmaximisingAfterAReopenGivesTheNormalSizeBack)
{
    if (!x11())
        GTEST_SKIP() << "a Wayland client is not maximised from outside here";
    show_menu();
    QRect normal;
    const auto maximised = [&](bool on) {
        x11_tool({"wmctrl", "-i", "-r", QString::number(exercise->winId()), "-b",
                  QString(on ? "add" : "remove") + ",maximized_vert,maximized_horz"});
        process_events_for(500);
    };
    in_exercise("SpeedButton2", [&] {
        normal = x11_window(exercise->winId()).client;
        maximised(true);
        ASSERT_NE(x11_window(exercise->winId()).client.size(), normal.size()) << "wmctrl did not maximise";
    });
    in_exercise("SpeedButton3", [&] {
        maximised(false);
        EXPECT_EQ(x11_window(exercise->winId()).client.size(), normal.size());
    });
}

TEST_F(Desktop, SpaceAfterTheIntroductionPlaysTheExercisesNote)
{
    show_menu();
    control_named<QCheckBox>(*menu, "CheckBox2")->setChecked(true); // « Afficher instrument »
    in_exercise("SpeedButton1", [&] { QTest::mouseClick(exercise->ui->Button7, Qt::LeftButton); }); // La
    in_exercise("SpeedButton2", [&] {
        // To the control the window gives the keys to (a headless compositor has no
        // keyboard to make the window active).
        QWidget *focus = exercise->focusWidget();
        QTest::keyClick(focus ? focus : exercise, Qt::Key_Space);
        EXPECT_TRUE(exercise->ui->D->isEnabled()) << "the note was not played";
        EXPECT_TRUE(exercise->ui->MediaPlayer2->FileName.endsWith(current_sound + ".wav"))
            << exercise->ui->MediaPlayer2->FileName.toStdString();
    });
}

// What of a control's caption does not fit inside it, or empty: a push button's
// bevel takes two pixels on each side, a check box its box and spacing.
std::string cut_caption(QWidget &control)
{
    QString text;
    int room = control.width();
    if (auto *check = qobject_cast<QCheckBox *>(&control)) {
        text = check->text();
        if (check->sizeHint().width() <= room)
            return {};
        room = -1;
    } else if (auto *button = qobject_cast<QAbstractButton *>(&control)) {
        text = button->text();
        room -= 4;
    } else if (auto *label = qobject_cast<QLabel *>(&control)) {
        text = label->text();
    }
    text.remove(QChar('&'));
    if (text.isEmpty())
        return {};
    const int width = QFontMetrics(control.font()).horizontalAdvance(text);
    if (room >= 0 && width <= room)
        return {};
    return control.objectName().toStdString() + " « " + text.toStdString() + " » " + std::to_string(width)
           + " px of text in " + std::to_string(control.width()) + " px";
}

std::vector<std::string> cut_captions(QWidget &window)
{
    std::vector<std::string> cut;
    for (QWidget *control : window.findChildren<QWidget *>())
        if (control->isVisibleTo(&window))
            if (std::string what = cut_caption(*control); !what.empty())
                cut.push_back(what);
    return cut;
}

// With the package's fonts (Liberation Sans, DejaVu Sans) nothing is cut. With
// DejaVu alone, which the package does not settle for, what is cut is told.
TEST_F(Desktop, EveryCaptionFitsItsControl)
{
    const auto check = [](QWidget &window) {
        const std::vector<std::string> cut = cut_captions(window);
        if (!desktop_settings().dejavu_only) {
            EXPECT_EQ(cut, std::vector<std::string>{});
            return;
        }
        for (const std::string &what : cut)
            std::printf("with DejaVu alone: %s\n", what.c_str());
    };
    show_menu();
    check(*menu);
    for (const char *option : {"CheckBox1", "CheckBox2", "CheckBox3"})
        control_named<QCheckBox>(*menu, option)->setChecked(true);
    in_exercise("SB_jouer1", [&] {
        QTest::mouseClick(exercise->ui->Button1, Qt::LeftButton); // the letter and picture shown
        check(*exercise);
    });
}

} // namespace
