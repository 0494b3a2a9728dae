// The windows on a real window manager (openbox on Xvfb) or compositor (weston,
// headless): what the offscreen platform cannot show. What the X server and the
// window manager say is read with the X utilities, not from Qt.
#include "desktop_fixture.h"
#include "display_server.h"
#include "openbox_desktop.h"
#include "placement/placement.h"
#include "screen_picture.h"
#include "shell/controls.h"
#include "ui_U_jouer1.h"
#include "ui_U_une.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHash>
#include <QStyleOptionButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QSet>
#include <QVersionNumber>
#include <QWindow>

#include <linux/input-event-codes.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST_F(Desktop, BothWindowsOpenWholeWithoutScrollBars)
{
    show_menu();
    expect_whole(*menu);
    for (const char *button : {"SpeedButton1", "SpeedButton2", "SB_jouer1"}) {
        SCOPED_TRACE(button);
        in_exercise(button, [&] { expect_whole(*exercise); });
    }
}

TEST_F(Desktop, BothFramesLieInTheWorkArea)
{
    if (!x11())
        GTEST_SKIP() << "a Wayland compositor places the windows itself";
    show_menu();
    expect_in_work_area(*menu);
    // The menu centred in it, its frame counted.
    const QRect frame = x11_window(menu->winId()).frame;
    const QRect area = x11_work_area();
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1)
        << "the menu's frame at " << frame.y() << ".." << frame.bottom() << ", the work area " << area.y() << ".."
        << area.bottom();
    for (const char *button : {"SpeedButton2", "SB_jouer1"}) {
        SCOPED_TRACE(button);
        in_exercise(button, [&] { expect_in_work_area(*exercise); });
    }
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
        EXPECT_TRUE(exercise->ui->MediaPlayer2->FileName.endsWith(session().current_sound + ".wav"))
            << exercise->ui->MediaPlayer2->FileName.toStdString();
    });
}

// Space and an answer typed 100 ms apart through the X server, on the real
// clock: the answers whose draw waits for the clock's next second hold the
// keys typed meanwhile, which then act in order, so every answer counts.
TEST_F(Desktop, KeysTypedQuicklyCountEveryAnswer)
{
    if (!x11())
        GTEST_SKIP() << "typed through the X server: openbox only";
    set_time_source(previous_clock);
    show_menu();
    in_exercise("SpeedButton3", [&] {
        const QString window = QString::number(exercise->winId());
        x11_tool({"xdotool", "windowactivate", "--sync", window});
        ASSERT_TRUE(wait_until([&] { return exercise->isActiveWindow(); }, 5000));
        ASSERT_EQ(exercise->focusWidget(), exercise->ui->Button1);
        constexpr int rounds = 20;
        QStringList keys = {"key", "--clearmodifiers", "--delay", "100"};
        for (int i = 0; i < rounds; ++i)
            keys << "space" << "a";
        QProcess typist;
        typist.start("xdotool", keys);
        ASSERT_TRUE(typist.waitForStarted(5000));
        ASSERT_TRUE(wait_until([&] { return typist.state() == QProcess::NotRunning; }, 30000));
        // The last answer's draw may wait up to two seconds.
        wait_until([&] { return session().attempt_count == rounds && exercise->ui->Button1->isEnabled(); }, 4000);
        EXPECT_EQ(session().attempt_count, rounds);
        EXPECT_EQ(exercise->ui->Label1->text(), QString::number(rounds));
        EXPECT_EQ(QApplication::focusWidget(), exercise->ui->Button1);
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

// Where a caption's text lies on the screen, in its pixels.
QRect caption_place(QWidget &window, QAbstractButton &button, QPoint origin, double ratio)
{
    QRect text; // in the button's coordinates
    const QFontMetrics metrics(button.font());
    if (auto *box = qobject_cast<QCheckBox *>(&button)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    } else {
        // A glyph left of the caption, the two centred together.
        const int width = metrics.horizontalAdvance(QString(button.text()).remove(QLatin1Char('&')));
        const int glyph = button.icon().isNull() ? 0 : button.iconSize().width() + 4;
        text = QRect((button.width() - width - glyph) / 2 + glyph, (button.height() - metrics.height()) / 2, width,
                     metrics.height());
    }
    text &= button.rect().adjusted(3, 3, -3, -3);
    const QPoint at = origin + QPointF(QPointF(button.mapTo(&window, text.topLeft())) * ratio).toPoint();
    return QRect(at, (QSizeF(text.size()) * ratio).toSize());
}

// How a caption reads on the screen: the contrast of its text's strongest
// pixel with the face around it (the commonest colour where the text lies),
// from the X server's picture. Empty where it is not on the screen.
std::optional<double> caption_contrast(const QImage &screen, const QRect &place)
{
    if (place.isEmpty() || !screen.rect().contains(place))
        return std::nullopt;
    QHash<QRgb, int> counts;
    for (int y = place.top(); y <= place.bottom(); ++y)
        for (int x = place.left(); x <= place.right(); ++x)
            ++counts[screen.pixel(x, y)];
    const QRgb face = std::max_element(counts.begin(), counts.end()).key();
    double strongest = 1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        strongest = std::max(strongest, contrast_ratio(QColor(face), QColor(it.key())));
    return strongest;
}

// Every enabled caption shown in the window, by name, as it reads on the screen.
std::map<std::string, double> caption_contrasts(QWidget &window, const char *look, const Shot &shot)
{
    process_events_for(300);
    const Screen taken = shot(window);
    const QImage &screen = taken.picture;
    EXPECT_FALSE(screen.isNull()) << "no picture of the screen";
    if (const QString folder = qEnvironmentVariable("TONAVELLE_DESKTOP_PICTURES"); !folder.isEmpty())
        screen.save(QDir(folder).filePath(QStringLiteral("%1-captions-%2.png").arg(window.objectName(), look)));
    std::map<std::string, double> read;
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(&window) || !button->isEnabled() || button->text().isEmpty())
            continue;
        const std::optional<double> contrast =
            caption_contrast(screen, caption_place(window, *button, taken.origin, taken.ratio));
        EXPECT_TRUE(contrast) << button->objectName().toStdString() << " is not on the screen";
        if (contrast)
            read[button->objectName().toStdString()] = *contrast;
    }
    return read;
}

} // namespace

// Under the colour scheme the run set (or none), every enabled caption of the
// window reads at 4.5:1 at least; those the layout colours read as in the
// light look they were chosen for, the scheme given way to a light one.
void expect_captions_read(QWidget &window, const Shot &shot)
{
    // The captions the layouts colour: the menu's exercise buttons and
    // « Menu » navy, « FIN » and « JOUER LA NOTE » blue, the options aqua.
    const std::set<std::string> coloured =
        window.objectName() == QLatin1String("F_une")
            ? std::set<std::string>{"BitBtn1",       "CheckBox1",    "CheckBox2",    "CheckBox3",    "SpeedButton1",
                                    "SpeedButton2",  "SpeedButton3", "SpeedButton4", "SpeedButton5", "SB_jouer1",
                                    "SpeedButton11", "SpeedButton6", "SpeedButton7"}
            : std::set<std::string>{"BitBtn1", "Button1"};
    const QPalette scheme = QApplication::palette();
    const std::map<std::string, double> under_scheme = caption_contrasts(window, "scheme", shot);
    QApplication::setPalette(QPalette(QColor(239, 239, 239)));
    const std::map<std::string, double> light = caption_contrasts(window, "light", shot);
    QApplication::setPalette(scheme);
    process_events_for(100);
    std::string worst;
    for (const auto &[name, contrast] : under_scheme) {
        EXPECT_GE(contrast, 4.5) << name;
        if (coloured.count(name) && light.count(name)) {
            EXPECT_GE(contrast, 0.9 * light.at(name)) << name << ", in the light look " << light.at(name);
        }
        if (worst.empty() || contrast < under_scheme.at(worst))
            worst = name;
    }
    for (const std::string &name : coloured)
        EXPECT_TRUE(under_scheme.count(name)) << name << " was not read";
    if (!worst.empty())
        std::printf("%s, scheme %s: the worst enabled caption %s at %.2f (%.2f in the light look)\n",
                    qPrintable(window.objectName()),
                    desktop_settings().scheme.isEmpty() ? "none" : qPrintable(desktop_settings().scheme), worst.c_str(),
                    under_scheme.at(worst), light.count(worst) ? light.at(worst) : 0.0);
}

namespace {

TEST_F(Desktop, EveryEnabledCaptionReadsUnderTheScheme)
{
    if (!x11())
        GTEST_SKIP() << "read from the X server's picture of the screen";
    const Shot from_the_x_server = [](QWidget &window) {
        return Screen{x11_screen_picture(), x11_window(window.winId()).client.topLeft(), window.devicePixelRatioF()};
    };
    expect_both_windows_read(from_the_x_server);
}

// A key as a person types it: through the X server on openbox (by xdotool's
// name, which presses Shift or Num Lock where the keyboard needs them), or
// through the compositor (Linux input codes, held down in order).
struct Stroke {
    const char *x11;
    std::vector<int> codes;
};

class KeyboardAlone : public Desktop {
protected:
    void SetUp() override
    {
        Desktop::SetUp();
        if (!IsSkipped() && !x11() && !compositor())
            GTEST_SKIP() << "typed through the X server or through the compositor";
    }

    void type(const Stroke &stroke)
    {
        if (x11()) {
            x11_tool({"xdotool", "key", "--clearmodifiers", stroke.x11});
            return;
        }
        for (int code : stroke.codes) {
            compositor()->key(code, true);
            process_events_for(40);
        }
        for (auto code = stroke.codes.rbegin(); code != stroke.codes.rend(); ++code) {
            compositor()->key(*code, false);
            process_events_for(40);
        }
    }

    // The menu shown and active, the window manager asked by no pointer.
    void show_active_menu()
    {
        show_menu();
        if (x11())
            x11_tool({"xdotool", "windowactivate", "--sync", QString::number(menu->winId())});
        ASSERT_TRUE(wait_until([&] { return menu->isActiveWindow(); }, 5000)) << "the menu is not active";
    }

    // Types the key and runs `inside` while the exercise it opened shows;
    // false when none opened.
    bool opens(const Stroke &key, const std::function<void()> &inside)
    {
        bool ran = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (ran || !exercise->isVisible())
                return;
            ran = true;
            watch.stop();
            settle(*exercise);
            inside();
            if (!wait_until([&] { return !exercise->isVisible(); }, 5000)) {
                ADD_FAILURE() << "the exercise's key did not lead back to the menu";
                exercise->done(TF_jouer1::mrAll);
            }
        });
        watch.start(20);
        type(key);
        wait_until([&] { return ran; }, 5000);
        return ran;
    }
};

// Each exercise opened by its digit, each option ticked by its initial, a
// note played and answered, and back to the menu by m (Alt+M in the
// introduction, whose focus is in its text box): no pointer event at all.
TEST_F(KeyboardAlone, EveryExerciseAndOptionOfTheMenu)
{
    show_active_menu();
    QWidget *fin = control_named<QWidget>(*menu, "BitBtn1");
    const std::pair<const char *, Stroke> options[] = {
        {"CheckBox1", {"n", {KEY_N}}}, {"CheckBox2", {"i", {KEY_I}}}, {"CheckBox3", {"c", {KEY_C}}}};
    for (const auto &[name, key] : options) {
        type(key);
        EXPECT_TRUE(wait_until([&] { return control_named<QCheckBox>(*menu, name)->isChecked(); }, 5000)) << name;
    }
    EXPECT_EQ(QApplication::focusWidget(), fin);
    const std::pair<Stroke, const char *> exercises[] = {
        {{"1", {KEY_1}}, "Principe de la méthode"},     {{"2", {KEY_2}}, "Deux notes avec octave"},
        {{"3", {KEY_3}}, "Deux notes avec 2 octaves"},  {{"4", {KEY_4}}, "Deux notes avec 3 octaves"},
        {{"5", {KEY_5}}, "Deux notes avec 4 octaves"},  {{"6", {KEY_6}}, "Trois notes avec octave"},
        {{"7", {KEY_7}}, "Trois notes avec 2 octaves"}, {{"8", {KEY_8}}, "Trois notes avec 3 octaves"},
        {{"9", {KEY_9}}, "Trois notes avec 4 octaves"},
    };
    const Stroke menu_key{"m", {KEY_M}}, alt_menu_key{"alt+m", {KEY_LEFTALT, KEY_M}};
    for (const auto &[key, title] : exercises) {
        SCOPED_TRACE(title);
        const bool introduction = key.codes == std::vector<int>{KEY_1};
        EXPECT_TRUE(opens(key, [&] {
            EXPECT_EQ(exercise->windowTitle(), QString::fromUtf8(title));
            EXPECT_TRUE(wait_until([&] { return exercise->isActiveWindow(); }, 5000))
                << "the exercise does not take the keys";
            if (key.codes == std::vector<int>{KEY_6}) {
                type({"space", {KEY_SPACE}});
                ASSERT_TRUE(wait_until([&] { return exercise->ui->A->isEnabled(); }, 5000))
                    << "Space did not play the note";
                EXPECT_FALSE(exercise->ui->Label3->text().isEmpty()) << "« Afficher note » was not ticked";
                EXPECT_TRUE(exercise->ui->Button2->isVisible()) << "« Afficher instrument » was not ticked";
                type({"a", {KEY_A}});
                EXPECT_TRUE(wait_until([&] { return session().attempt_count == 1; }, 5000)) << "a did not answer";
            }
            type(introduction ? alt_menu_key : menu_key);
        })) << "its digit opened nothing";
        EXPECT_TRUE(wait_until([&] { return menu->isActiveWindow(); }, 5000)) << "the menu is not active again";
        EXPECT_EQ(QApplication::focusWidget(), fin);
    }
    EXPECT_TRUE(failures.messages.isEmpty()) << failures.messages.join("\n").toStdString();
}

// On a French keyboard the top row types its digits with Shift, and without
// it & é " ' ( - è _ ç, which open nothing; the keypad's digits need Num Lock.
TEST_F(KeyboardAlone, DigitsOnAnAzertyKeyboardAndTheKeypad)
{
    if (!x11())
        GTEST_SKIP() << "the keyboard's layout and Num Lock set through the X server";
    ASSERT_EQ(x11_tool({"setxkbmap", "fr"}), 0);
    show_active_menu();
    const auto title_opened = [&](const Stroke &key) {
        QString title;
        opens(key, [&] {
            title = exercise->windowTitle();
            exercise->done(TF_jouer1::mrAll);
        });
        wait_until([&] { return menu->isActiveWindow(); }, 5000);
        return title;
    };
    EXPECT_EQ(title_opened({"1", {}}), QString::fromUtf8("Principe de la méthode"));
    EXPECT_EQ(title_opened({"ampersand", {}}), QString());
    EXPECT_EQ(title_opened({"eacute", {}}), QString());
    EXPECT_EQ(title_opened({"KP_3", {}}), QString::fromUtf8("Deux notes avec 2 octaves"));
    EXPECT_EQ(title_opened({"9", {}}), QString::fromUtf8("Trois notes avec 4 octaves"));
    x11_tool({"setxkbmap", "us"});
    if (desktop_process::output_of({"xset", "q"}).contains(QRegularExpression("Num Lock: +on")))
        x11_tool({"xdotool", "key", "Num_Lock"});
}

TEST_F(OnTheDesktop, BothWindowsShowWholeAndTheExerciseOpensOverTheMenu)
{
    show_menu();
    const std::optional<QRect> menu_place = find(*menu);
    ASSERT_TRUE(menu_place) << "the menu is not shown whole";
    // A compositor that shrinks a window after placing it (to its work
    // area's bounds) leaves it where it placed the larger one; the exercise
    // asks for the room it was given from then on, so its next showing is
    // placed at its size.
    for (int showing = 1; showing <= 2; ++showing) {
        SCOPED_TRACE(showing);
        in_exercise("SpeedButton2", [&] {
            const std::optional<QRect> front = find(*exercise);
            ASSERT_TRUE(front) << "the exercise is not shown whole";
            // Clear of a panel along the bottom.
            const int panel_top = screen_height() - px(desktop_settings().panels.bottom());
            EXPECT_LE(menu_place->bottom(), panel_top) << "the menu runs under the panel";
            EXPECT_LE(front->bottom(), panel_top) << "the exercise runs under the panel";
            if (!hand().takes_pictures())
                expect_in_told_work_area();
            if (showing == 1 && given_less_room(*exercise))
                return;
            // Centred on the menu across, and on it or at its top down (GNOME
            // attaches a modal window under the title bar of the one it blocks).
            EXPECT_LE(std::abs(front->center().x() - menu_place->center().x()), px(12))
                << "the exercise at " << front->x() << "," << front->y() << ", the menu at " << menu_place->x() << ","
                << menu_place->y();
            EXPECT_LE(std::abs(front->center().y() - menu_place->center().y()), px(80))
                << "the exercise at " << front->x() << "," << front->y() << ", the menu at " << menu_place->x() << ","
                << menu_place->y();
        });
    }
}

TEST_F(OnTheDesktop, AClickOnTheBlockedMenuLeavesTheKeysWithTheExercise)
{
    show_menu();
    const std::optional<QRect> menu_place = find(*menu);
    ASSERT_TRUE(menu_place) << "the menu is not shown whole";
    in_exercise("SB_jouer1", [&] { // La, Ré and Sol
        if (!click_the_blocked_menu(*menu_place))
            std::printf("nothing of the blocked menu shows beside the exercise\n");
        EXPECT_TRUE(wait_until([&] { return exercise->isActiveWindow(); }, 2000))
            << "the exercise is not the active window";
        const int before = session().attempt_count;
        for (int answer : {KEY_A, KEY_D, KEY_G}) {
            ASSERT_TRUE(press(KEY_SPACE, [&] { return exercise->ui->A->isEnabled(); }))
                << "Space did not play the note";
            const int answered = session().attempt_count;
            EXPECT_TRUE(press(answer, [&] { return session().attempt_count == answered + 1; }))
                << "a key did not answer";
        }
        EXPECT_EQ(session().attempt_count, before + 3) << "a, d and g did not all answer";
        EXPECT_TRUE(find(*exercise)) << "the exercise is not in front, whole";
    });
}

TEST_F(OnTheDesktop, TheExercisesTitleBarClosesItWithItsBox)
{
    show_menu();
    bool shown = false;
    QTimer::singleShot(0, [&] {
        settle(*exercise);
        const std::optional<QRect> front = find(*exercise);
        shown = front.has_value();
        // The close box, at the title bar's right end.
        if (front)
            click(QPoint(front->right() - px(16), front->top() - px(12)));
        if (!wait_until([&] { return !exercise->isVisible(); }, 5000)) {
            ADD_FAILURE() << "no close box at the title bar's right end";
            exercise->done(TF_jouer1::mrAll);
        }
    });
    QTest::mouseClick(control_named<QAbstractButton>(*menu, "SpeedButton2"), Qt::LeftButton);
    EXPECT_TRUE(shown) << "the exercise is not shown whole";
    EXPECT_FALSE(exercise->isVisible());
}

// The same read from the compositor's own picture, where it takes one.
TEST_F(OnTheDesktop, EveryEnabledCaptionReadsUnderTheScheme)
{
    if (!hand().takes_pictures())
        GTEST_SKIP() << "the compositor takes no pictures here";
    const Shot from_the_compositor = [&](QWidget &window) {
        const std::optional<QRect> place = find(window);
        // The compositor's scale, whatever Qt drew at (mutter scales Xwayland's windows up).
        return Screen{place ? picture() : QImage(), place ? place->topLeft() : QPoint(), desktop_settings().scale};
    };
    expect_both_windows_read(from_the_compositor);
}

// GNOME's own frame and placement come through Xwayland with a Qt before 6.8.
TEST_F(OnTheDesktop, GnomeFramesTheWindowsItself)
{
    if (!desktop_settings().kind->gnome)
        GTEST_SKIP() << "GNOME's compositor only";
    if (QLibraryInfo::version() >= QVersionNumber(6, 8))
        EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    else
        EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

} // namespace
