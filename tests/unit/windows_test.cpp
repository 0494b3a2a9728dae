/*
 * Checks the menu and exercise windows of a music exercise program by sending real widgets
 * simulated clicks and keys, then comparing what they show with written expectations. Most tests
 * run on the Windows fixture, which supplies the two windows and the recorded failure messages,
 * opened addresses and clock they read or set; MenuKeys adds a menu that is active with the focus
 * on its end button. Where a click or key in the menu opens an exercise, checks on the open dialog
 * run from a callback or timer prepared beforehand. The session's exercise type, the palette and
 * the style outlive a single window, so tests that change the palette or style set one again at
 * their end.
 */
#include "exercise/catalogue.h"
#include "placement/placement.h"
#include "shell/controls.h"
#include "shell/widgets.h"
#include "ui_U_jouer1.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QHash>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStringDecoder>
#include <QTest>
#include <QTextEdit>
#include <QToolTip>

#include <sys/stat.h>

#include <array>
#include <optional>

namespace {

// One row of an expected layout: a control is found by its object name, then compared with the
// position, size, caption and enabled state written here.
struct Place {
    const char *name;
    int x, y, w, h; // w, h of 0: sized to the control's text
    // Compared for buttons and QLabels; on a control of another kind it is ignored.
    const char *caption;
    // The effective state, so a control inside a disabled parent would count as disabled too.
    bool enabled;
};

// Compares the named controls of a window with the table. A name that is not found ends the check
// at that row, since ASSERT_TRUE returns from this function, but the calling test goes on; a wrong
// value is reported and the remaining rows are still compared.
void expect_layout(QWidget &window, const std::vector<Place> &table)
{
    for (const Place &p : table) {
        // Adds the control's name to a failure, which would otherwise point at the same lines for
        // every row.
        SCOPED_TRACE(p.name);
        // The search goes down through nested children, so the controls may sit inside a scroll
        // area or a content widget. Positions are relative to the direct parent, not to the
        // window.
        auto *w = window.findChild<QWidget *>(p.name);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->pos(), QPoint(p.x, p.y));
        // A zero width skips the height as well: the size of such a control depends on the font's
        // metrics, which differ between machines.
        if (p.w) {
            EXPECT_EQ(w->size(), QSize(p.w, p.h));
        }
        // The cast also takes in check boxes, so their captions are compared here. The text keeps
        // its ampersand, which is why the table says "&FIN" and not "FIN".
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            EXPECT_EQ(b->text(), QString::fromUtf8(p.caption));
        }
        if (auto *l = qobject_cast<QLabel *>(w)) {
            EXPECT_EQ(l->text(), QString::fromUtf8(p.caption));
        }
        EXPECT_EQ(w->isEnabled(), p.enabled);
    }
}

// The controls the Tab key visits, in order, from the first one.
QStringList tab_order(QWidget &window, const QString &first)
{
    // Collects the names by walking Qt's focus chain. The first name must belong to a control of
    // this window, because the walk starts by reading its focus policy.
    QStringList names;
    QWidget *w = window.findChild<QWidget *>(first);
    // The test comes after the step, so the starting control is recorded before its own name can
    // end the walk. The chain is a ring, so coming back to that name means a full turn; the limit
    // of 40 names stops a walk that keeps collecting without getting there.
    do {
        // The policy alone decides: hidden or disabled controls are listed as well, although Tab
        // would skip them at run time. That is why MediaPlayer2 and the disabled B, F, E and C
        // appear in the exercise window's order.
        if (w->focusPolicy() & Qt::TabFocus)
            names << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w->objectName() != first && names.size() < 40);
    return names;
}

} // namespace

// Fixes the menu as it stands before anything is clicked. The captions are compared to the
// character, double spaces included, and the disabled rows are the buttons that have a caption but
// no exercise behind them.
TEST_F(Windows, TheMenuLayout)
{
    EXPECT_EQ(menu->windowTitle(), "Tonavelle absolue");
    EXPECT_EQ(control_named<QWidget>(*menu, "content")->minimumSize(), QSize(865, 542));
    EXPECT_EQ(menu->palette().color(QPalette::Window), QColor(0, 0, 128));
    // clang-format off
    expect_layout(*menu, {
        {"Image1", 6, 9, 337, 450, "", true},
        {"SpeedButton1", 481, 5, 250, 36, "Principe de la méthode", true},
        {"SpeedButton2", 348, 46, 250, 36, "Deux notes avec octave", true},
        {"SpeedButton3", 348, 85, 250, 36, "Deux notes avec 2 octaves", true},
        {"SpeedButton4", 348, 124, 250, 36, "Deux notes avec 3 octaves", true},
        {"SpeedButton5", 348, 163, 250, 36, "Deux notes avec 4 octaves", true},
        {"SB_jouer1", 348, 201, 250, 36, "Trois notes avec octave", true},
        {"SpeedButton11", 348, 240, 250, 36, "Trois notes avec 2 octaves", true},
        {"SpeedButton6", 348, 279, 250, 36, "Trois notes avec 3 octaves", true},
        {"SpeedButton7", 348, 318, 250, 36, "Trois notes avec 4 octaves", true},
        {"SpeedButton8", 348, 356, 250, 36, "Quatre notes avec octave", false},
        {"SpeedButton9", 348, 395, 250, 36, "Quatre notes avec 2 octaves", false},
        {"SpeedButton10", 347, 435, 250, 36, "Quatre notes avec 3 octaves", false},
        {"SpeedButton12", 606, 46, 250, 36, "Quatre notes avec 4 octaves", false},
        {"SpeedButton13", 606, 85, 250, 36, "Cinq notes avec  octave", false},
        {"SpeedButton14", 606, 123, 250, 36, "Cinq notes avec  2 octaves", false},
        {"SpeedButton15", 606, 162, 250, 36, "Cinq notes avec  3 octaves", false},
        {"SpeedButton16", 606, 201, 250, 36, "Cinq notes avec  4 octaves", false},
        {"SpeedButton17", 606, 239, 250, 36, "Six notes avec octave", false},
        {"SpeedButton18", 606, 279, 250, 36, "Six notes avec 2 octaves", false},
        {"SpeedButton19", 606, 318, 250, 36, "Cinq notes avec 3 octaves", false},
        {"SpeedButton20", 606, 356, 250, 36, "Sept notes avec octave", false},
        {"SpeedButton21", 606, 395, 250, 36, "Sept notes avec 2 octaves", false},
        {"SpeedButton22", 606, 434, 250, 36, "Sept notes avec 3 octaves", false},
        {"Label1", 439, 491, 0, 0, "", true},
        {"Imagesite", 719, 488, 141, 32, "", true},
        {"Label2", 58, 73, 0, 0, "V1.26", true},
        {"BitBtn1", 46, 476, 121, 48, "&FIN", true},
        {"CheckBox1", 176, 470, 0, 0, "Afficher note", true},
        {"CheckBox2", 176, 493, 0, 0, "Afficher instrument", true},
        {"CheckBox3", 175, 517, 0, 0, "Afficher couleur", true},
    });
    // clang-format on
    EXPECT_EQ(tab_order(*menu, "BitBtn1"), QStringList{"BitBtn1"}); // nothing else is a tab stop
    // Click focus leaves the boxes out of the Tab order, which agrees with the one-entry list
    // above, while a mouse click can still give them the focus.
    for (const char *name : {"CheckBox1", "CheckBox2", "CheckBox3"}) {
        QCheckBox *box = control_named<QCheckBox>(*menu, name);
        EXPECT_FALSE(box->isChecked());
        EXPECT_EQ(box->focusPolicy(), Qt::ClickFocus);
    }
    EXPECT_EQ(control_named<PictureControl>(*menu, "Imagesite")->toolTip(), "Site internet Cordelune");
    EXPECT_EQ(control_named<PictureControl>(*menu, "Imagesite")->cursor().shape(), Qt::PointingHandCursor);
    // pixelSize() gives -1 for a font set in points, so these checks also require sizes in pixels,
    // which do not grow with the screen's resolution setting and overflow the fixed button sizes.
    EXPECT_EQ(control_named<QLabel>(*menu, "Label2")->font().pixelSize(), 21);
    EXPECT_EQ(control_named<SpeedButton>(*menu, "SpeedButton1")->font().pixelSize(), 16);
    EXPECT_EQ(menu->font().pixelSize(), 11);
}

// Fixes the exercise window before it is shown. The four disabled answer buttons B, F, E and C are
// part of the expected state, as are the empty captions of the pictures and of Label3.
TEST_F(Windows, TheExerciseWindowLayout)
{
    EXPECT_EQ(exercise->ui->content->minimumSize(), QSize(989, 675));
    EXPECT_EQ(exercise->palette().color(QPalette::Window), QColor(192, 192, 192));
    // clang-format off
    expect_layout(*exercise, {
        {"Image1", 15, 4, 336, 357, "", true},
        {"SB_suite", 855, 118, 120, 40, "Suivant", true},
        {"SB_retour", 782, 100, 120, 40, "Précédent", true},
        {"Imagesite", 831, 278, 141, 32, "", true},
        {"Label1", 543, 246, 13, 25, "0", true},
        {"Label2", 658, 244, 13, 25, "0", true},
        {"Image2", 582, 234, 50, 50, "", true},
        {"Label3", 463, 142, 0, 0, "", true},
        {"Image3", 461, 15, 300, 120, "", true},
        {"RichEdit1", 0, 405, 989, 270, "", true},
        {"MediaPlayer2", 462, 95, 113, 24, "", true},
        {"BitBtn1", 827, 318, 151, 40, "&Menu", true},
        {"Button1", 517, 124, 185, 81, "JOUER LA NOTE", true},
        {"D", 480, 298, 39, 78, "D", true},
        {"A", 678, 298, 39, 78, "A", true},
        {"G", 628, 298, 39, 78, "G", true},
        {"Button2", 825, 5, 27, 60, "C", true},
        {"Button3", 856, 5, 27, 60, "D", true},
        {"Button4", 886, 5, 27, 60, "E", true},
        {"Button5", 917, 5, 27, 60, "F", true},
        {"Button6", 948, 5, 27, 60, "G", true},
        {"Button7", 763, 5, 27, 60, "A", true},
        {"Button8", 794, 5, 27, 60, "B", true},
        {"B", 727, 298, 39, 78, "B", false},
        {"F", 579, 298, 39, 78, "F", false},
        {"E", 529, 298, 39, 78, "E", false},
        {"C", 430, 298, 39, 78, "C", false},
    });
    // clang-format on
    EXPECT_EQ(tab_order(*exercise, "Button1"),
              (QStringList{"Button1", "RichEdit1", "MediaPlayer2", "BitBtn1", "D", "A", "G", "Button2", "Button3",
                           "Button4", "Button5", "Button6", "Button7", "Button8", "B", "F", "E", "C"}));
    // The window is not shown in this test, so isVisible() would be false for every control;
    // isHidden() tells that this one was hidden explicitly.
    EXPECT_TRUE(exercise->ui->MediaPlayer2->isHidden());
    EXPECT_TRUE(exercise->ui->RichEdit1->isReadOnly());
    // A text box shows its text in a viewport widget, and that widget's cursor is the one seen
    // over the text.
    EXPECT_EQ(exercise->ui->RichEdit1->viewport()->cursor().shape(), Qt::PointingHandCursor);
    // The hints as they stand: B, C, E and F carry the same "Ré" as D. An empty string requires
    // that the control has no hint at all.
    const std::pair<QWidget *, const char *> hints[] = {
        {exercise->ui->D, "Ré"},     {exercise->ui->A, "La"},
        {exercise->ui->G, "Sol"},    {exercise->ui->B, "Ré"},
        {exercise->ui->C, "Ré"},     {exercise->ui->E, "Ré"},
        {exercise->ui->F, "Ré"},     {exercise->ui->Imagesite, "Site internet Cordelune"},
        {exercise->ui->Button1, ""}, {exercise->ui->Button2, ""},
        {exercise->ui->BitBtn1, ""}, {exercise->ui->RichEdit1, ""}};
    for (auto [widget, hint] : hints)
        EXPECT_EQ(widget->toolTip(), QString::fromUtf8(hint)) << widget->objectName().toStdString();
    EXPECT_EQ(exercise->ui->Label3->font().pixelSize(), 37);
    EXPECT_EQ(exercise->ui->BitBtn1->font().pixelSize(), 19);
}

// Resizes the window above and below its design size of 989 by 675 and checks which controls
// respond.
TEST_F(Windows, OnlyTheTextBoxFollowsAResize)
{
    exercise->show();
    exercise->resize(1200, 800);
    // Lets the resize and layout events run before the geometry is read.
    process_events_for(20);
    // The text box keeps its height of 270 and stays on the bottom edge, taking the full width: at
    // 800 high its top is 800 - 270 = 530.
    EXPECT_EQ(exercise->ui->RichEdit1->geometry(), QRect(0, 800 - 270, 1200, 270));
    EXPECT_EQ(exercise->ui->Button1->geometry(), QRect(517, 124, 185, 81));
    exercise->resize(600, 400); // smaller than the layout: it scrolls, nothing moves
    process_events_for(20);
    // The content stops shrinking at its minimum of 989 by 675, so the box is back at its design
    // place, 675 - 270 = 405 from the top. Its geometry is relative to its parent, so the scroll
    // position does not enter into it.
    EXPECT_EQ(exercise->ui->RichEdit1->geometry(), QRect(0, 405, 989, 270));
    EXPECT_TRUE(exercise->ui->scroll->verticalScrollBar()->isVisible());
    exercise->done(TF_jouer1::mrAll);
}

// Clicks through the menu's exercises and compares type and title with the button used. The
// expected pairs are written out here instead of being taken from the catalogue, so a wrong
// catalogue entry cannot confirm itself.
TEST_F(Windows, EachCatalogueButtonOpensItsExerciseAndDisabledOnesDoNothing)
{
    menu->show();
    const std::pair<const char *, int> rows[] = {
        {"SpeedButton1", 1}, {"SpeedButton2", 2},  {"SpeedButton3", 3}, {"SpeedButton4", 4}, {"SpeedButton5", 5},
        {"SB_jouer1", 6},    {"SpeedButton11", 7}, {"SpeedButton6", 8}, {"SpeedButton7", 9},
    };
    // Every exercise the program offers is one of these.
    for (const ExerciseRow &exercise : exercises())
        EXPECT_TRUE(std::any_of(
            std::begin(rows), std::end(rows),
            [&](const auto &row) { return QByteArray(row.first) == exercise.button && row.second == exercise.type; }))
            << exercise.button << " of type " << exercise.type << " is not expected here";
    // The loop above shows that the catalogue has nothing unexpected; the equal count then catches
    // an exercise dropped from it.
    EXPECT_EQ(exercises().size(), std::size(rows));
    for (auto [name, type] : rows) {
        SCOPED_TRACE(type);
        SpeedButton *button = control_named<SpeedButton>(*menu, name);
        // Zero is not an exercise type in the table, so a dialog that did not open cannot pass for
        // the right one.
        qint32 seen_type = 0;
        QString seen_title;
        // Type and title are read by the second callable, while the dialog is open. The result
        // tells whether a dialog opened at all.
        EXPECT_TRUE(while_modal([&] { QTest::mouseClick(button, Qt::LeftButton); },
                                [&] {
                                    seen_type = session().exercise_type;
                                    seen_title = F_jouer1->windowTitle();
                                }));
        EXPECT_EQ(seen_type, type);
        EXPECT_EQ(seen_title, button->text());
        // The dialog must be gone before the next button is clicked.
        EXPECT_FALSE(F_jouer1->isVisible());
    }
    EXPECT_TRUE(failures.messages.isEmpty()) << failures.messages.join("\n").toStdString();
    // A known type is put in the session first, so the last line can show that the click on the
    // disabled button left it alone.
    session().exercise_type = 3;
    auto *announced = control_named<SpeedButton>(*menu, "SpeedButton8");
    EXPECT_FALSE(while_modal([&] { QTest::mouseClick(announced, Qt::LeftButton); }, [] {}));
    EXPECT_EQ(session().exercise_type, 3);
}

// Moves the fixture's clock while an exercise is open and reads the menu's label from a timer,
// showing that the menu keeps ticking behind the dialog.
TEST_F(Windows, TheClockShowsAtOnceAndTicksDuringAnExercise)
{
    menu->show();
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    // Read straight after show(), without processing events, so the text cannot come from a later
    // tick.
    EXPECT_EQ(control_named<QLabel>(*menu, "Label1")->text(), time_text(now, format));
    QString during;
    // Both timers are armed before the click, because the click returns once the exercise has
    // closed. The clock changes at 20 ms and the label is read at 1300 ms, leaving more than a
    // second for a tick.
    QTimer::singleShot(20, [&] { now = QTime(10, 15, 27); });
    QTimer::singleShot(1300, [&] {
        during = control_named<QLabel>(*menu, "Label1")->text();
        // Closing from the timer is what lets the click below return.
        F_jouer1->done(TF_jouer1::mrAll);
    });
    QTest::mouseClick(control_named<SpeedButton>(*menu, "SpeedButton2"), Qt::LeftButton);
    // The text must end in minutes and seconds, 15 and 27. Both separators are accepted because
    // the locale chooses the colon or the full stop.
    EXPECT_TRUE(during.endsWith("15:27") || during.endsWith("15.27")) << during.toStdString();
}

// Tries six ways of ending the program, from the end button itself and from check boxes that hold
// the focus.
TEST_F(Windows, FinEndsTheProgramByClickEnterOrItsLetterFromAnyControl)
{
    // The lambdas look their control up when they run, not when the list is built, because
    // make_windows() replaces the menu before each of them.
    const std::function<void()> ways[] = {
        [&] { QTest::mouseClick(control_named<PushButton>(*menu, "BitBtn1"), Qt::LeftButton); },
        [&] { QTest::keyClick(control_named<PushButton>(*menu, "BitBtn1"), Qt::Key_Return); },
        [&] { QTest::keyClick(control_named<PushButton>(*menu, "BitBtn1"), Qt::Key_Space); },
        [&] { QTest::keyClick(control_named<PushButton>(*menu, "BitBtn1"), Qt::Key_F); },
        [&] {
            auto *box = control_named<QCheckBox>(*menu, "CheckBox2");
            // The focus is moved off the end button first, so the letter has to work from another
            // control. The same goes for the Alt case below.
            box->setFocus();
            QTest::keyClick(box, Qt::Key_F, Qt::ShiftModifier);
        },
        [&] {
            auto *box = control_named<QCheckBox>(*menu, "CheckBox1");
            box->setFocus();
            QTest::keyClick(box, Qt::Key_F, Qt::AltModifier);
        },
    };
    for (std::size_t i = 0; i < std::size(ways); ++i) {
        SCOPED_TRACE(i);
        // A menu as the program starts it, each time.
        make_windows();
        menu->show();
        menu->activateWindow();
        // Qt reports a focus widget for the active window, so the next check and the keys would
        // depend on timing without this wait.
        ASSERT_TRUE(wait_until([&] { return menu->isActiveWindow(); }, 1000));
        EXPECT_EQ(QApplication::focusWidget(), control_named<PushButton>(*menu, "BitBtn1"));
        ways[i]();
        // The window may close a little after the key, hence a wait of up to half a second in
        // place of an immediate check.
        EXPECT_TRUE(wait_until([&] { return !menu->isVisible(); }, 500));
    }
}

namespace {

// The menu's enabled exercise buttons, each opened by the digit of its type.
struct ExerciseKey {
    const char *button;
    Qt::Key key;
    int type;
};
// The digits follow the exercise type and not the number in the button's name: SB_jouer1 is 6,
// SpeedButton11 is 7 and SpeedButton6 is 8.
constexpr ExerciseKey exercise_keys[] = {
    {"SpeedButton1", Qt::Key_1, 1},  {"SpeedButton2", Qt::Key_2, 2}, {"SpeedButton3", Qt::Key_3, 3},
    {"SpeedButton4", Qt::Key_4, 4},  {"SpeedButton5", Qt::Key_5, 5}, {"SB_jouer1", Qt::Key_6, 6},
    {"SpeedButton11", Qt::Key_7, 7}, {"SpeedButton6", Qt::Key_8, 8}, {"SpeedButton7", Qt::Key_9, 9},
};

} // namespace

// A key typed to the menu's window goes where the desktop's would: through
// Qt's shortcuts first, then to the focused control.
class MenuKeys : public Windows {
protected:
    // Leaves the menu shown and active with the focus on the end button, the state the key tests
    // start from. The base SetUp comes first because the menu is used right after it.
    void SetUp() override
    {
        Windows::SetUp();
        menu->show();
        menu->activateWindow();
        ASSERT_TRUE(wait_until([&] { return menu->isActiveWindow(); }, 1000));
        fin = control_named<PushButton>(*menu, "BitBtn1");
        ASSERT_EQ(QApplication::focusWidget(), fin);
    }

    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The key goes to the native window instead of a chosen widget, so Qt decides who receives
        // it. windowHandle() needs the window to have been shown, which SetUp does.
        QTest::keyClick(menu->windowHandle(), key, modifiers);
    }

    // Types the key and tells the exercise type and title it opened, if any.
    std::optional<std::pair<int, QString>> opened_by(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        std::pair<int, QString> seen;
        menu->activateWindow(); // where the desktop gives the activation back
        // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in
        // a function that returns one. The key is still typed after the failure is recorded.
        if (!wait_until([&] { return menu->isActiveWindow(); }, 1000))
            ADD_FAILURE() << "the menu is not active";
        // No dialog gives an empty optional, so callers can tell "nothing opened" from any type
        // and title.
        if (!while_modal([&] { type(key, modifiers); },
                         [&] { seen = {session().exercise_type, F_jouer1->windowTitle()}; }))
            return std::nullopt;
        return seen;
    }

    // The end button, kept to check that the shortcuts leave the focus where it was. It belongs to
    // the menu made in SetUp, so it must not be used after make_windows().
    PushButton *fin = nullptr;
};

// Types each of the nine digits twice, plain and with the keypad modifier, and expects the same
// exercise both times.
TEST_F(MenuKeys, EachEnabledExerciseOpensByItsDigitOnEitherRowAndTheFocusStaysOnFin)
{
    for (const ExerciseKey &row : exercise_keys) {
        // The modifiers are wrapped so that both entries of the list have the same type.
        // NoModifier is zero, which lets the trace below use the value as a condition.
        for (Qt::KeyboardModifiers where :
             {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::KeypadModifier)}) {
            SCOPED_TRACE(std::string(row.button) + (where ? " on the keypad" : " on the top row"));
            const auto opened = opened_by(row.key, where);
            // Stops the test here, since the lines below read the optional's value.
            ASSERT_TRUE(opened) << "nothing opened";
            EXPECT_EQ(opened->first, row.type);
            EXPECT_EQ(opened->second, control_named<SpeedButton>(*menu, row.button)->text());
            // This is the menu's own remembered focus, which can be read even if the menu is not
            // active again yet; QApplication::focusWidget() would depend on that.
            EXPECT_EQ(menu->focusWidget(), fin);
        }
    }
    EXPECT_TRUE(failures.messages.isEmpty()) << failures.messages.join("\n").toStdString();
}

TEST_F(MenuKeys, NoOtherKeyOpensAnExerciseNorADisabledButtonsDigit)
{
    // A starting value that none of the keys below stands for, so any exercise started by mistake
    // changes it and is caught at the end.
    session().exercise_type = 3;
    // Shift with a digit types another character on a US keyboard; Alt or
    // Ctrl make no digit at all.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> others[] = {
        {Qt::Key_0, Qt::NoModifier},      {Qt::Key_0, Qt::KeypadModifier},     {Qt::Key_2, Qt::AltModifier},
        {Qt::Key_2, Qt::ControlModifier}, {Qt::Key_Ampersand, Qt::NoModifier},
    };
    for (auto [key, modifiers] : others) {
        // Turns the combination into readable text for a failure, such as "Alt+2".
        SCOPED_TRACE(QKeySequence(int(key) | int(modifiers)).toString().toStdString());
        EXPECT_FALSE(opened_by(key, modifiers));
    }
    auto *four = control_named<SpeedButton>(*menu, "SpeedButton4");
    // The digit 4 opens an exercise in the test above; here its button is disabled at run time, so
    // the key must follow the button's present state and not a list fixed at the start.
    four->setEnabled(false);
    EXPECT_FALSE(opened_by(Qt::Key_4));
    four->setEnabled(true);
    EXPECT_EQ(session().exercise_type, 3);
    EXPECT_TRUE(menu->isVisible()); // and f still ends the program
    type(Qt::Key_F);
    EXPECT_TRUE(wait_until([&] { return !menu->isVisible(); }, 500));
}

TEST_F(MenuKeys, TheOptionsTickAndUntickByTheirInitialsWhereverTheFocusIs)
{
    const std::pair<const char *, Qt::Key> options[] = {
        {"CheckBox1", Qt::Key_N}, // « Afficher note »
        {"CheckBox2", Qt::Key_I}, // « Afficher instrument »
        {"CheckBox3", Qt::Key_C}, // « Afficher couleur »
    };
    // Reads the options as the menu reports them, in the order of the table above, so that index i
    // means the same option in both.
    const auto ticked = [&] {
        const TF_une::DisplayOptions shown = menu->display_options();
        return std::array{shown.note, shown.instrument, shown.colour};
    };
    for (std::size_t i = 0; i < std::size(options); ++i) {
        SCOPED_TRACE(options[i].first);
        // Starts with all three false and sets one: for i = 1 the expected state is false, true,
        // false. A key that also moved another option would fail.
        std::array<bool, 3> wanted{};
        wanted[i] = true;
        type(options[i].second);
        EXPECT_EQ(ticked(), wanted);
        // The box on screen must agree with the value the menu reports.
        EXPECT_TRUE(control_named<QCheckBox>(*menu, options[i].first)->isChecked());
        EXPECT_EQ(QApplication::focusWidget(), fin);
        // The same key again must undo the first, which also returns the options to the state the
        // next turn expects.
        type(options[i].second);
        EXPECT_EQ(ticked(), (std::array{false, false, false}));
    }
    // A box clicked holds the focus; the others' keys leave it there.
    auto *note = control_named<QCheckBox>(*menu, "CheckBox1");
    // The click ticks the note box as well as focusing it, so the two keys that follow bring the
    // options to three times true.
    QTest::mouseClick(note, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), note);
    type(Qt::Key_C);
    type(Qt::Key_I);
    EXPECT_EQ(ticked(), (std::array{true, true, true}));
    EXPECT_EQ(QApplication::focusWidget(), note);
}

TEST_F(Windows, EscKeepsTheExerciseOpenAndMenuEndsItFromAButtonOrWithAlt)
{
    session().exercise_type = 2;
    QList<int> results;
    // Records the result code of every closing, in order, for the comparison at the end of the
    // test.
    QObject::connect(exercise, &QDialog::finished, [&](int r) { results << r; });
    exercise->show();
    exercise->activateWindow();
    ASSERT_TRUE(wait_until([&] { return exercise->isActiveWindow(); }, 1000));
    EXPECT_EQ(QApplication::focusWidget(), exercise->ui->Button1);

    // QDialog closes on Escape by default, so the window staying open shows that this is
    // overridden. An unwanted close would also add an entry to the results.
    QTest::keyClick(exercise->ui->Button1, Qt::Key_Escape);
    process_events_for(50);
    EXPECT_TRUE(exercise->isVisible());

    exercise->ui->RichEdit1->setFocus(); // a text box takes the letter itself
    QTest::keyClick(exercise->ui->RichEdit1, Qt::Key_M);
    process_events_for(200);
    EXPECT_TRUE(exercise->isVisible());

    // From the text box the letter needs Alt; from a button, further down, M with Shift is enough.
    QTest::keyClick(exercise->ui->RichEdit1, Qt::Key_M, Qt::AltModifier);
    EXPECT_TRUE(wait_until([&] { return !exercise->isVisible(); }, 500));

    exercise->show();
    ASSERT_TRUE(wait_until([&] { return exercise->isVisible(); }, 500));
    exercise->ui->Button1->setFocus();
    QTest::keyClick(exercise->ui->Button1, Qt::Key_M, Qt::ShiftModifier);
    EXPECT_TRUE(wait_until([&] { return !exercise->isVisible(); }, 500));

    exercise->show();
    exercise->close(); // the close box
    // One entry for each intended closing: Alt with M, then M from the button, then the close box,
    // which alone gives mrCancel.
    EXPECT_EQ(results, (QList<int>{TF_jouer1::mrAll, TF_jouer1::mrAll, TF_jouer1::mrCancel}));
}

TEST_F(Windows, TheExerciseWindowHasAnOrdinaryFrameAndBelongsToTheMenu)
{
    const Qt::WindowFlags flags = exercise->windowFlags();
    // A dialog of the menu's, so the window manager keeps it in front of it.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_EQ(exercise->parentWidget(), menu);
    // The hints are tested one by one because the flags may hold others besides these.
    for (Qt::WindowType hint : {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint,
                                Qt::WindowSystemMenuHint, Qt::WindowTitleHint})
        EXPECT_TRUE(flags.testFlag(hint)) << hint;
}

TEST_F(Windows, BothWindowsCarryTheIconAtEverySizeADesktopAsksFor)
{
    const QIcon icon = QApplication::windowIcon();
    EXPECT_EQ(icon.availableSizes(),
              (QList<QSize>{{32, 32}, {16, 16}, {22, 22}, {24, 24}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
    // The 32 px one is the 16-colour drawing.
    QImage small = icon.pixmap(QSize(32, 32), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    // A set keeps distinct pixel values, alpha included, so a transparent background takes up one
    // of the sixteen.
    QSet<QRgb> colours;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            colours.insert(small.pixel(x, y));
    EXPECT_LE(colours.size(), 16);
    // A single value would mean a blank image, which the upper limit alone would let through.
    EXPECT_GE(colours.size(), 2);
    // Copies of one QIcon share their cache key, so equality means the windows use the
    // application's icon itself and not another with the same look.
    for (QWidget *window : {static_cast<QWidget *>(menu), static_cast<QWidget *>(exercise)})
        EXPECT_EQ(window->windowIcon().cacheKey(), icon.cacheKey());
}

TEST_F(Windows, EnterPressesTheFocusedButton)
{
    session().exercise_type = 2;
    exercise->show();
    exercise->ui->Button1->setFocus();
    QTest::keyClick(exercise->ui->Button1, Qt::Key_Return);
    EXPECT_TRUE(exercise->ui->D->isEnabled()); // the note was played
    exercise->done(TF_jouer1::mrAll);
}

TEST_F(Windows, TheExerciseWindowIsCentredFirstThenReopensWhereItWasLeft)
{
    menu->show(); // framed, as the exercise will be
    session().exercise_type = 2;
    exercise->show();
    const QRect screen = exercise->screen()->availableGeometry();
    // The size with the title bar and borders, since it is the whole frame that is centred.
    const QSize frame = exercise->frameGeometry().size();
    // With 1920 by 1080 available and a frame of 1000 by 700, the corner is at 460, 190. A frame
    // larger than the screen gives 0 and not a negative place, which keeps its title bar
    // reachable.
    EXPECT_EQ(exercise->pos(), QPoint(std::max(0, (screen.width() - frame.width()) / 2),
                                      std::max(0, (screen.height() - frame.height()) / 2)));
    exercise->move(40, 30);
    exercise->done(TF_jouer1::mrAll);
    exercise->show();
    EXPECT_EQ(exercise->pos(), QPoint(40, 30));
    exercise->done(TF_jouer1::mrAll);
}

// Pushes the frame past the top of the screen shortly after opening and expects it to be moved
// back inside the work area.
TEST_F(Windows, AFrameLeftOverTheScreensEdgeAsTheExerciseOpensIsBroughtBackIn)
{
    menu->show();
    session().exercise_type = 2;
    exercise->show();
    // Framed, and seen so: a move inside the work area changes nothing.
    process_events_for(100);
    const QPoint inside = exercise->pos() + QPoint(1, 1);
    exercise->move(inside);
    process_events_for(100);
    // Without this, a window that was already being moved about would make the later result
    // meaningless.
    ASSERT_EQ(exercise->pos(), inside);
    // Where a window manager puts it that took the frame's place for the client's.
    exercise->move(exercise->x(), -20);
    // The child object of this name is the sign that the adjustment is still pending; the frame is
    // measured once it is gone, or the test stops after ten seconds.
    ASSERT_TRUE(wait_until([&] { return !exercise->findChild<QObject *>("fit_once_framed"); }, 10000));
    const QRect frame = exercise->frameGeometry();
    EXPECT_TRUE(exercise->screen()->availableGeometry().contains(frame))
        << "the frame at " << frame.x() << "," << frame.y();
    exercise->done(TF_jouer1::mrAll);
}

TEST_F(Windows, ADisabledAnswerButtonShowsItsHint)
{
    exercise->show();
    // On an enabled button the hint would prove nothing about the disabled case.
    ASSERT_FALSE(exercise->ui->C->isEnabled());
    // The event is built by hand, which avoids waiting for the hover delay. It carries the same
    // point twice, in the button's coordinates and in the screen's.
    QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), exercise->ui->C->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(exercise->ui->C, &hover);
    EXPECT_EQ(QToolTip::text(), QString::fromUtf8("Ré"));
    exercise->done(TF_jouer1::mrAll);
}

namespace {

// The version as the page gives it, the project's full one.
constexpr char page_version[] = "Version 1.2.6.0";

// Gives an empty string when the file cannot be opened, so a search in the result fails as an
// ordinary expectation. An empty file gives the same answer.
QString text_of(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST_F(Windows, TheLogosOpenTheProgramsOwnPage)
{
    const QString page = media.path("tonavelle.html");
    menu->show();
    QTest::mouseClick(control_named<PictureControl>(*menu, "Imagesite"), Qt::LeftButton);
    exercise->show();
    QTest::mouseClick(exercise->ui->Imagesite, Qt::LeftButton);
    const QUrl shown("file://" + page);
    // Exactly two entries are expected, one from the menu's logo and one from the exercise's.
    EXPECT_EQ(urls.opened, (QList<QUrl>{shown, shown}));
    EXPECT_TRUE(text_of(page).contains(page_version));
    EXPECT_TRUE(failures.messages.isEmpty()) << failures.messages.join("\n").toStdString();
    exercise->done(TF_jouer1::mrAll);
}

// The page as the build made it: UTF-8, every value filled in, whole in itself
// (a browser opens it from a file, with no network), and naming each exercise
// as the menu does, with the notes and octaves it asks.
TEST_F(Windows, TheProgramsPageStandsAloneAndNamesEveryExercise)
{
    // What each exercise sounds, from its draws.
    const QHash<QString, QString> heard = {
        {"Principe de la méthode", "aucune note à reconnaître"},
        {"Deux notes avec octave", "La et Ré aux octaves 1 et 2."},
        {"Deux notes avec 2 octaves", "La et Ré aux octaves 1 et 3."},
        {"Deux notes avec 3 octaves", "La et Ré aux octaves 1, 2 et 5."},
        {"Deux notes avec 4 octaves", "La et Ré à toutes les octaves, de 1 à 5."},
        {"Trois notes avec octave", "La, Ré et Sol aux octaves 1 et 2."},
        {"Trois notes avec 2 octaves", "La, Ré et Sol aux octaves 1 et 3."},
        {"Trois notes avec 3 octaves", "La, Ré et Sol aux octaves 1, 2 et 5."},
        {"Trois notes avec 4 octaves", "La, Ré et Sol à toutes les octaves, de 1 à 5."},
    };
    QFile file(TONAVELLE_MEDIA_DIR "/tonavelle.html");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The decoder remembers invalid bytes, so hasError() can report them; QString::fromUtf8 would
    // replace them silently.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString page = utf8(file.readAll());
    EXPECT_FALSE(utf8.hasError());
    EXPECT_TRUE(page.contains(page_version));
    // Looks for capitals and underscores between two at signs, so a leftover such as @SOME_VALUE@
    // fails the test.
    EXPECT_FALSE(page.contains(QRegularExpression("@[A-Z_]+@"))) << "a value left unfilled";
    // Even a relative link or image is refused, because the page has to work as a single file. The
    // search ignores case, as HTML does.
    for (const char *outside : {"<script", "src=", "href=", "url(", "@import", "http:", "https:"})
        EXPECT_FALSE(page.contains(outside, Qt::CaseInsensitive)) << outside;
    for (const ExerciseRow &exercise : exercises()) {
        const QString caption = control_named<SpeedButton>(*menu, exercise.button)->text();
        // An exercise added to the catalogue stops here until its notes are written in the table
        // above.
        ASSERT_TRUE(heard.contains(caption)) << "what " << caption.toStdString() << " sounds is not written here";
        // The caption is escaped to be matched literally and must fill its cell, so one caption
        // cannot match as part of another. The captured cell stops at the first tag, which means
        // the description must be plain text.
        const QRegularExpression row("<tr><td>" + QRegularExpression::escape(caption) + "</td><td>([^<]*)</td></tr>");
        // Without a matching row the capture is empty and the check fails. The cell may say more
        // than the expected words.
        EXPECT_TRUE(row.match(page).captured(1).contains(heard[caption])) << caption.toStdString();
    }
}

// A page the browser could not show: one box says which file, and the browser
// is not asked.
TEST_F(Windows, ALogoWhosePageCannotBeReadSaysSoOnceAndOpensNothing)
{
    const QString page = media.path("tonavelle.html");
    // Three ways for the page to be unreadable. The pipe is the delicate one: a plain blocking
    // open for reading waits until a writer comes, so the program must recognise it before opening
    // it that way.
    const struct {
        const char *name;
        std::function<bool()> put; // in place of the page, removed already
    } pages[] = {
        {"missing", [] { return true; }},
        {"a folder", [&] { return QDir().mkdir(page); }},
        {"a named pipe", [&] { return ::mkfifo(QFile::encodeName(page), 0600) == 0; }},
    };
    menu->show();
    exercise->show();
    const std::pair<const char *, PictureControl *> logos[] = {
        {"menu", control_named<PictureControl>(*menu, "Imagesite")},
        {"exercise", exercise->ui->Imagesite},
    };
    for (const auto &p : pages) {
        for (auto [window, logo] : logos) {
            SCOPED_TRACE(std::string(p.name) + ", " + window);
            // Clears whatever the previous turn left: rmdir takes the folder, remove takes the
            // file or pipe, and the call that does not apply simply fails.
            QDir().rmdir(page);
            QFile::remove(page);
            ASSERT_TRUE(p.put());
            // Emptied before the click, so the comparison below requires one message from this
            // click alone.
            failures.messages.clear();
            QTest::mouseClick(logo, Qt::LeftButton);
            EXPECT_EQ(failures.messages, QStringList{"Impossible d'ouvrir le fichier " + page + "."});
            // The list is not emptied between turns, so it must stay empty through all of them.
            // The streamed text is evaluated on failure, when the list has a first entry.
            EXPECT_TRUE(urls.opened.isEmpty()) << urls.opened.first().toString().toStdString();
        }
    }
    exercise->done(TF_jouer1::mrAll);
}

// What waits for the menu's first paint (the sound's connection) runs once it
// has, once, even where the window's controls cover all of it.
TEST(FirstPaint, RunsOnceTheWindowHasPaintedAndOnlyOnce)
{
    QWidget window;
    window.resize(200, 100);
    // The cover fills the whole window and paints its own background, the case where the window
    // might have nothing left to paint itself.
    auto *cover = new QWidget(&window);
    cover->setAutoFillBackground(true);
    cover->setGeometry(window.rect());
    int runs = 0;
    after_first_paint(window, [&] { ++runs; });
    process_events_for(50);
    // Events have been processed by now, so a callback merely queued for the event loop would
    // already have run.
    EXPECT_EQ(runs, 0) << "before the window was shown";
    window.show();
    EXPECT_TRUE(wait_until([&] { return runs > 0; }, 2000));
    // Asks for further painting of both widgets, which must not run the callback again.
    window.update();
    cover->update();
    process_events_for(50);
    EXPECT_EQ(runs, 1);
}

// A dark scheme (Breeze Dark's colours, as Qt's KDE theme reads them) turns
// every face the layout left to the desktop dark; the captions it coloured
// were chosen for the light face, which they keep.
TEST_F(Windows, UnderADarkSchemeTheColouredCaptionsKeepTheirLightFace)
{
    // Setting a role without a group fills the active, inactive and disabled groups alike; the
    // disabled button text is therefore set afterwards, or it would be overwritten.
    QPalette dark;
    // clang-format off
    for (auto [role, colour] : std::initializer_list<std::pair<QPalette::ColorRole, QRgb>>{
             {QPalette::Window, 0x2a2e32}, {QPalette::WindowText, 0xfcfcfc}, {QPalette::Base, 0x1b1e20},
             {QPalette::Text, 0xfcfcfc},   {QPalette::Button, 0x31363b},     {QPalette::ButtonText, 0xfcfcfc},
             {QPalette::Light, 0x181b1d},  {QPalette::Midlight, 0x25292c},   {QPalette::Mid, 0x41484e},
             {QPalette::Dark, 0x626c76}})
        dark.setColor(role, QColor(colour));
    // clang-format on
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x626c76));
    // The captions the layouts colour: navy (0, 0, 128) and blue (0, 0, 255).
    const QColor navy(0, 0, 128), blue(0, 0, 255);
    struct Caption {
        // Needed because BitBtn1 exists in both windows, in blue in the menu and in navy in the
        // exercise.
        bool in_menu;
        const char *name;
        QColor colour;
    };
    const Caption captions[] = {
        {true, "SpeedButton2", navy}, {true, "SpeedButton22", navy}, // disabled
        {true, "BitBtn1", blue},      {false, "Button1", blue},
        {false, "BitBtn1", navy},     {false, "SB_retour", blue},
    };
    struct Face {
        QColor active, disabled, disabled_caption;
    };
    // Looks the control up at every call, since the second pass below replaces the windows and old
    // pointers would no longer be valid.
    const auto palette_of = [&](const Caption &caption) {
        return control_named<QWidget>(caption.in_menu ? static_cast<QWidget &>(*menu) : *exercise, caption.name)
            ->palette();
    };
    const auto face_of = [&](const Caption &caption) {
        const QPalette p = palette_of(caption);
        return Face{p.color(QPalette::Active, QPalette::Button), p.color(QPalette::Disabled, QPalette::Button),
                    p.color(QPalette::Disabled, QPalette::ButtonText)};
    };
    // The faces are recorded before the dark palette is set, and serve as the reference for both
    // passes.
    std::vector<Face> designed;
    for (const auto &caption : captions)
        designed.push_back(face_of(caption));
    const QPalette before = QApplication::palette();
    // The scheme set while the windows live, and set before they are made.
    for (bool made_after : {false, true}) {
        SCOPED_TRACE(made_after ? "windows made under the scheme" : "scheme set while they live");
        QApplication::setPalette(dark);
        // Gives the palette change time to reach the existing windows before their colours are
        // read.
        process_events_for(20);
        if (made_after)
            make_windows();
        for (std::size_t i = 0; i < std::size(captions); ++i) {
            const char *name = captions[i].name;
            const Face face = face_of(captions[i]);
            EXPECT_EQ(palette_of(captions[i]).color(QPalette::Active, QPalette::ButtonText), captions[i].colour)
                << name;
            // The faces must be the very ones recorded at the start, not just some light colour;
            // the contrast check below then shows the caption can be read on them.
            EXPECT_EQ(face.active, designed[i].active) << name;
            EXPECT_EQ(face.disabled, designed[i].disabled) << name;
            EXPECT_EQ(face.disabled_caption, designed[i].disabled_caption) << name;
            EXPECT_GE(contrast_ratio(captions[i].colour, face.active), 4.5) << name;
        }
        // What the layout leaves to the desktop follows it: a reference note, the answer buttons.
        EXPECT_EQ(exercise->ui->Button2->palette().color(QPalette::Button), QColor(0x31363b));
        // These two show that the dark scheme did arrive; without them a palette that was ignored
        // everywhere would pass the checks above.
        EXPECT_EQ(exercise->ui->A->palette().color(QPalette::ButtonText), QColor(0xfcfcfc));
        // The explanation's grey box keeps the design's black text.
        const QPalette text = exercise->ui->RichEdit1->palette();
        EXPECT_EQ(text.color(QPalette::Base), QColor(128, 128, 128));
        EXPECT_GE(contrast_ratio(text.color(QPalette::Text), text.color(QPalette::Base)), 4.5);
        // Restored at the end of every pass: the second one must begin from the light palette, and
        // the palette is shared by the whole application.
        QApplication::setPalette(before);
    }
}

namespace {

// A style that paints every button's face in a dark grey of its own,
// whatever the palette says, as Adwaita-Qt's dark style does.
class OwnFaceStyle : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style, to which everything but the button face is
    // passed on.
    OwnFaceStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        // The bevel is the button's face and frame; its caption is a separate element and is still
        // drawn by Fusion. Returning here keeps Fusion from painting its own face over the grey.
        if (element == CE_PushButtonBevel) {
            painter->fillRect(option->rect, QColor(0x37, 0x37, 0x37));
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace

// Such a style cannot show the light face the coloured captions need: they
// are drawn by one that can, the other buttons as the desktop's style draws them.
TEST_F(Windows, UnderAStyleThatPaintsItsOwnFaceTheColouredCaptionsStillGetTheLightOne)
{
    // The style is set before the windows are made, so they are built under it. The application
    // takes ownership of the object.
    QApplication::setStyle(new OwnFaceStyle);
    make_windows();
    // Renders the button and takes one pixel near its left edge at half height, away from the
    // middle where a letter of the caption could be hit. It measures what is really painted, as
    // the palette says nothing about this style's face.
    const auto face_at_left = [](QWidget &button) {
        return button.grab().toImage().pixelColor(4, button.height() / 2);
    };
    const QColor navy(0, 0, 128), blue(0, 0, 255);
    for (auto [button, caption] : {std::pair<QWidget *, QColor>{control_named<QWidget>(*menu, "SpeedButton2"), navy},
                                   {exercise->ui->Button1, blue},
                                   {exercise->ui->BitBtn1, navy}}) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_GE(contrast_ratio(caption, face_at_left(*button)), 4.5);
    }
    // A button without a coloured caption must show the style's exact grey, which proves that the
    // style is in use and was not replaced for the whole window.
    EXPECT_EQ(face_at_left(*exercise->ui->A), QColor(0x37, 0x37, 0x37));
    // The windows go first, because setting another style deletes the one they were drawn with.
    // Fusion is then set for the tests that follow.
    close_windows();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}
