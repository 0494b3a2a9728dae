/*
 * Drives the exercise window as a user would, with simulated clicks and keys, and checks the
 * widgets, the session's counters, the focus and the failure messages. The usual path is to set
 * options on the menu's check boxes, call start with a type, press Button1 to play the drawn note,
 * then answer with a button or a letter. The draw depends on the seconds of the clock, so the
 * clock is replaced and a test can choose the note by setting it before start. Tests that delete a
 * media file show at which step a sequence stops. An exercise is left, by done or BitBtn1, before
 * the next start.
 */
#include "exercise/catalogue.h"
#include "shell/controls.h"
#include "shell/assets.h"
#include "sound/player.h"
#include "ui_U_jouer1.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

namespace {

// The mark shown: "v" (tick) or "r" (cross), from the picture's centre.
QString mark(PictureControl &control)
{
    // The empty string is neither mark, so a comparison with "v" or "r" fails when no picture is
    // loaded.
    if (!control.has_picture())
        return "";
    const QRgb centre = control.picture()->decode().image.pixel(25, 25);
    // Red must exceed green by more than 60 to count as a cross: red 200 with green 100 gives "r",
    // red 150 with green 100 gives "v". A grey or black centre therefore reads as the tick.
    return qRed(centre) > qGreen(centre) + 60 ? "r" : "v";
}

} // namespace

// Adds to the Windows fixture a clock that moves by itself and short ways to start an exercise,
// click, and find an answer button. The same exercise window is shown again from one start to the
// next, so what one exercise leaves behind can appear in the following one.
class Exercise : public Windows {
protected:
    void SetUp() override
    {
        Windows::SetUp();
        // Time moves on a quarter of a second at each reading.
        set_time_source([this] {
            // The step comes before the return: with now set to 10:15:18, the first reading gives
            // 10:15:18.250 and the fourth reaches second 19. A clock that stood still would hold
            // up a draw that waits for the next second.
            now = now.addMSecs(250);
            return now;
        });
    }

    // Puts the type in the session before showing the window, because showing it is what resets it
    // and draws the first note. QApplication::focusWidget() only reports a widget of the active
    // window, so the focus checks depend on the wait, which lasts a second at most.
    void start(int type)
    {
        session().exercise_type = type;
        exercise->show();
        exercise->activateWindow();
        wait_until([&] { return exercise->isActiveWindow(); }, 1000);
    }

    void click(QWidget *button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Anything other than "a" or "d" gives G, so callers must pass one of the three notes.
    QPushButton *answer_button(const QString &note)
    {
        return note == "a" ? exercise->ui->A : note == "d" ? exercise->ui->D : exercise->ui->G;
    }

    Ui::TF_jouer1 &ui() { return *exercise->ui; }
};

TEST_F(Exercise, StartResetsTheWindowAndOpensTheDrawnNote)
{
    // CheckBox2 governs the reference notes: Button2 is visible below with it on, and hidden in
    // the last exercise with it off.
    control_named<QCheckBox>(*menu, "CheckBox2")->setChecked(true);
    now = QTime(10, 15, 18); // tens "1" at the first reading
    start(6);
    EXPECT_EQ(session().current_sound, "g1");
    EXPECT_TRUE(ui().MediaPlayer2->is_open());
    EXPECT_TRUE(ui().MediaPlayer2->FileName.endsWith("/g1.wav"));
    EXPECT_TRUE(ui().MediaPlayer2->AutoRewind);
    EXPECT_TRUE(ui().MediaPlayer2->isHidden());
    EXPECT_TRUE(ui().Image1->has_picture());
    EXPECT_TRUE(ui().RichEdit1->toPlainText().contains("Trois notes"));
    EXPECT_EQ(ui().Label1->text(), "0");
    EXPECT_EQ(ui().Label2->text(), "0");
    EXPECT_EQ(ui().Label3->text(), "");
    for (QWidget *w : {ui().D, ui().A, ui().G, ui().B, ui().C, ui().E, ui().F})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(ui().Button1->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), ui().Button1);
    EXPECT_TRUE(ui().SB_suite->isHidden());
    EXPECT_TRUE(ui().SB_retour->isHidden());
    EXPECT_TRUE(ui().Button2->isVisible());
    EXPECT_TRUE(failures.messages.isEmpty());

    // Played with colours on; the next exercise keeps the picture while the option is on.
    control_named<QCheckBox>(*menu, "CheckBox3")->setChecked(true);
    click(ui().Button1);
    ASSERT_TRUE(ui().Image3->has_picture());
    // Ending the exercise leaves Image3 loaded. The next start decides whether to clear it by
    // reading CheckBox3, so the box stays on across this first change and is cleared before the
    // second.
    exercise->done(TF_jouer1::mrAll);
    start(2);
    EXPECT_TRUE(ui().Image3->has_picture());
    exercise->done(TF_jouer1::mrAll);
    control_named<QCheckBox>(*menu, "CheckBox3")->setChecked(false);
    control_named<QCheckBox>(*menu, "CheckBox2")->setChecked(false);
    start(1); // the introduction: nothing to play, the player left as it was
    EXPECT_FALSE(ui().Image3->has_picture());
    EXPECT_FALSE(ui().Button2->isVisible());
    EXPECT_FALSE(ui().Button1->isEnabled());
    EXPECT_TRUE(ui().RichEdit1->toPlainText().contains(QString::fromUtf8("Principe de la méthode")));
    EXPECT_EQ(QApplication::focusWidget(), ui().RichEdit1);
    EXPECT_TRUE(failures.messages.isEmpty());
}

TEST_F(Exercise, PlayShowsTheOptionsAndEnablesTheAnswersOfTheType)
{
    control_named<QCheckBox>(*menu, "CheckBox1")->setChecked(true);
    control_named<QCheckBox>(*menu, "CheckBox3")->setChecked(true);
    // Type 2 is tried with both options on and type 7 with both off, which also covers one
    // exercise without G and one with it.
    start(2);
    click(ui().Button1);
    EXPECT_EQ(ui().Label3->text(), session().current_note);
    EXPECT_TRUE(ui().Image3->has_picture());
    EXPECT_TRUE(ui().D->isEnabled());
    EXPECT_TRUE(ui().A->isEnabled());
    EXPECT_FALSE(ui().G->isEnabled());
    EXPECT_TRUE(ui().MediaPlayer2->is_playing());
    exercise->done(TF_jouer1::mrAll);
    control_named<QCheckBox>(*menu, "CheckBox1")->setChecked(false);
    control_named<QCheckBox>(*menu, "CheckBox3")->setChecked(false);
    start(7);
    click(ui().Button1);
    EXPECT_EQ(ui().Label3->text(), "");
    EXPECT_FALSE(ui().Image3->has_picture());
    EXPECT_TRUE(ui().G->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), ui().Button1);
    EXPECT_TRUE(failures.messages.isEmpty());
}

TEST_F(Exercise, TwelveAnswersOfWhichNineRight)
{
    start(6);
    for (int i = 0; i < 12; ++i) {
        click(ui().Button1);
        // Both are copied before the answer, because an answer that runs to its end draws the next
        // note and overwrites them.
        const QString played = session().current_note, before = session().current_sound;
        // One answer in four is wrong, at i = 3, 7 and 11, so the twelve hold three wrong and nine
        // right: the totals checked after the loop.
        const bool right = i % 4 != 3;
        // A wrong answer must still be a button this type enables: "d" when "a" was played, and
        // "a" when "d" or "g" was.
        const QString answer = right ? played : (played == "a" ? "d" : "a");
        click(answer_button(answer));
        EXPECT_EQ(mark(*ui().Image2), right ? "v" : "r") << i;
        EXPECT_NE(session().current_sound, before);
        for (QWidget *w : {ui().D, ui().A, ui().G})
            EXPECT_FALSE(w->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), ui().Button1);
    }
    EXPECT_EQ(ui().Label1->text(), "12");
    EXPECT_EQ(ui().Label2->text(), "9");
    EXPECT_TRUE(failures.messages.isEmpty());
}

TEST_F(Exercise, ARepeatedNoteWaitsForTheClockWithTheWindowFree)
{
    start(2);
    click(ui().Button1);
    // Type 2, La, second 37: the draw gives d1, the question's own key, so it
    // waits for second 38, which gives a1.
    session().current_note = "d";
    session().current_sound = "d1";
    // Unlike the fixture's clock, this one stays in second 37 however often it is read. Only the
    // timer below or the 100000th reading can end the wait, so a draw that blocks the event loop
    // fails the test instead of hanging it.
    QTime held(10, 15, 37, 400);
    int readings = 0;
    bool spun = false;
    set_time_source([&] {
        // A loop that reads on and on gets its second all the same, marked.
        if (++readings == 100000) {
            spun = true;
            held = QTime(10, 15, 38);
        }
        return held;
    });
    bool free_while_waiting = false;
    QString counted_while_waiting, mark_while_waiting;
    // Fires while the click on A is still being handled, provided the wait lets the event loop
    // run. It notes what the window shows at that moment, then moves the clock to second 38, which
    // releases the draw.
    QTimer::singleShot(150, [&] {
        free_while_waiting = session().current_sound == "d1";
        counted_while_waiting = ui().Label1->text();
        mark_while_waiting = mark(*ui().Image2);
        held = QTime(10, 15, 38, 10);
    });
    click(ui().A);
    EXPECT_FALSE(spun) << readings << " readings";
    EXPECT_TRUE(free_while_waiting) << "the timer ran only once the draw had ended";
    // The note was forced to "d" and A was clicked, so the answer is wrong. It must already be
    // counted and marked while the next draw is still waiting.
    EXPECT_EQ(counted_while_waiting, "1");
    EXPECT_EQ(mark_while_waiting, "r");
    EXPECT_EQ(session().current_sound, "a1");
    // About 150 ms go by before the second changes, so fewer than 20 readings means the wait
    // pauses between looks at the clock.
    EXPECT_LT(readings, 20);
    EXPECT_TRUE(ui().Button1->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), ui().Button1);
}

TEST_F(Exercise, AWholeExerciseWithTheKeyboardAlone)
{
    start(9);
    // The focused widget is looked up at each call, so the keys go where a user's would, even
    // after the focus has moved.
    auto type = [](const QString &text) { QTest::keyClicks(QApplication::focusWidget(), text); };
    type("adg"); // nothing to answer before the note is played
    EXPECT_EQ(session().attempt_count, 0);
    // In each round the space bar plays, the capital leaves the count at i, and the small letter
    // raises it to i + 1. Six right answers then show as 6 in both labels.
    for (int i = 0; i < 6; ++i) {
        type(" ");
        ASSERT_TRUE(ui().A->isEnabled());
        type(session().current_note.toUpper()); // capitals do nothing
        EXPECT_EQ(session().attempt_count, i);
        type(session().current_note);
    }
    EXPECT_EQ(ui().Label1->text(), "6");
    EXPECT_EQ(ui().Label2->text(), "6");
    // A click in the text box takes the keys away until the play button has the focus again.
    click(ui().RichEdit1->viewport());
    type(" ");
    EXPECT_FALSE(ui().A->isEnabled());
    // With no control focused, the window's own handler takes the keys.
    QApplication::focusWidget()->clearFocus();
    // The keys are sent to the window directly, as there may be no focused widget left to receive
    // them.
    QTest::keyClicks(exercise, " ");
    EXPECT_TRUE(ui().A->isEnabled());
    // Leaving by a click on "&Menu" leaves the play button focused for the next exercise.
    click(ui().BitBtn1);
    start(2);
    EXPECT_EQ(QApplication::focusWidget(), ui().Button1);
    type(" ");
    EXPECT_TRUE(ui().A->isEnabled());
    EXPECT_TRUE(failures.messages.isEmpty());
}

TEST_F(Exercise, AReferenceNoteChangesNothingButTheSound)
{
    control_named<QCheckBox>(*menu, "CheckBox2")->setChecked(true);
    start(6);
    click(ui().Button1);
    const QString sound = session().current_sound;
    click(ui().Button7);
    EXPECT_TRUE(ui().MediaPlayer2->FileName.endsWith("/a4.wav"));
    EXPECT_EQ(session().current_sound, sound);
    EXPECT_TRUE(ui().A->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), ui().Button1);
    // The player was left on a4.wav, so pressing play again must load the question's own
    // recording, with the same note still to be answered.
    click(ui().Button1);
    EXPECT_TRUE(ui().MediaPlayer2->FileName.endsWith("/" + sound + ".wav"));
    exercise->done(TF_jouer1::mrAll);
    start(1);
    click(ui().Button2);
    EXPECT_EQ(QApplication::focusWidget(), ui().Button2); // no play button to go back to
    EXPECT_TRUE(failures.messages.isEmpty());
}

TEST_F(Exercise, AMissingRecordingAtStartAndAtPlay)
{
    now = QTime(10, 15, 18); // type 6 draws g1
    QFile::remove(media.path("g1.wav"));
    start(6);
    EXPECT_EQ(failures.messages, QStringList{with_full_stop(device_error_text(DeviceError::FileNotFound))});
    EXPECT_FALSE(ui().Image1->has_picture()); // loaded after the recording: not reached
    EXPECT_EQ(ui().RichEdit1->toPlainText(), "");
    EXPECT_TRUE(ui().Button1->isEnabled());
    click(ui().Button1); // tries again, fails again
    // The messages are not cleared in this test, so the count runs on: one from the start, a
    // second from this press, a third from the press in the next exercise.
    EXPECT_EQ(failures.messages.size(), 2);
    EXPECT_FALSE(ui().A->isEnabled());
    exercise->done(TF_jouer1::mrAll);

    // Present at start, gone at the press: nothing shown, nothing enabled.
    control_named<QCheckBox>(*menu, "CheckBox1")->setChecked(true);
    // The clock is set again because the readings of the first exercise have moved it on.
    now = QTime(10, 15, 28); // type 2, tens "2": a1
    start(2);
    EXPECT_EQ(session().current_sound, "a1");
    // Deleted only once the start has succeeded, so that the failure falls on the press and not on
    // the opening of the window.
    QFile::remove(media.path("a1.wav"));
    click(ui().Button1);
    EXPECT_EQ(failures.messages.size(), 3);
    EXPECT_EQ(ui().Label3->text(), "");
    EXPECT_FALSE(ui().A->isEnabled());
}

TEST_F(Exercise, AMissingColourPictureLeavesTheAnswersDisabled)
{
    control_named<QCheckBox>(*menu, "CheckBox1")->setChecked(true);
    control_named<QCheckBox>(*menu, "CheckBox3")->setChecked(true);
    // All three go, because the draw decides which one the press asks for: "a" needs ac.jpg.
    for (const char *picture : {"ac.jpg", "dc.jpg", "gc.jpg"})
        QFile::remove(media.path(picture));
    start(6);
    click(ui().Button1);
    EXPECT_EQ(failures.messages,
              QStringList{"Impossible d'ouvrir le fichier " + media.path(session().current_note + "c.jpg") + "."});
    // A press plays the sound, writes the note, loads the colour picture and only then enables the
    // answers. Stopped at the third step, it leaves the sound and the label but nothing to answer
    // with.
    EXPECT_TRUE(ui().MediaPlayer2->is_playing());
    EXPECT_EQ(ui().Label3->text(), session().current_note);
    EXPECT_FALSE(ui().A->isEnabled());
    EXPECT_FALSE(ui().D->isEnabled());
}

TEST_F(Exercise, AMissingMarkPictureCountsTheAnswerAndStopsThere)
{
    QFile::remove(media.path("r.bmp"));
    // One type without G and one with it, since G is the button whose state differs after the
    // failure.
    for (int type : {2, 6}) {
        SCOPED_TRACE(type);
        failures.messages.clear();
        start(type);
        click(ui().Button1);
        const QString played = session().current_note, sound = session().current_sound;
        click(answer_button(played == "d" ? "a" : "d")); // wrong
        EXPECT_EQ(failures.messages, QStringList{"Impossible d'ouvrir le fichier " + media.path("r.bmp") + "."});
        EXPECT_EQ(session().attempt_count, 1);
        // The attempt is counted before the mark is loaded and the label is written after it, so
        // the counter says 1 while Label1 still says 0.
        EXPECT_EQ(ui().Label1->text(), "0");
        EXPECT_EQ(session().current_sound, sound); // no next note
        EXPECT_FALSE(ui().D->isEnabled());
        EXPECT_FALSE(ui().A->isEnabled());
        EXPECT_FALSE(ui().Button1->isEnabled());
        // D, A and Button1 are off when the mark fails to load, but G keeps the state the play
        // gave it: on for type 6, off all along for type 2.
        EXPECT_EQ(ui().G->isEnabled(), type >= 6);
        if (type >= 6) { // G is still there, judged against the same note
            click(ui().G);
            EXPECT_EQ(session().attempt_count, 2);
            // The question has not changed. If "g" was played, the first answer was "d" and G is
            // now right; if "a" or "d" was played, G is a second wrong answer.
            EXPECT_EQ(session().correct_count, played == "g" ? 1 : 0);
        }
        exercise->done(TF_jouer1::mrAll);
    }
}

// What reached the sound device, through SDL's disk driver.
TEST_F(Exercise, ThePlayButtonAndAReferenceNoteSendTheirRecordingsToTheDevice)
{
    close_windows(); // players made after the driver is chosen
    DeviceTap tap;
    make_windows();
    control_named<QCheckBox>(*menu, "CheckBox2")->setChecked(true);
    start(5);
    const QString sound = session().current_sound;
    // Each recording runs to its end before the next click, so that both reach the device whole
    // and in order. The limit is six seconds for each.
    auto played_to_end = [&] { return wait_until([&] { return !ui().MediaPlayer2->is_playing(); }, 6000); };
    click(ui().Button1);
    EXPECT_TRUE(played_to_end());
    click(ui().Button4); // E: e4
    EXPECT_TRUE(played_to_end());
    close_windows(); // closes the device

    // File and device samples both go through between_sounds, so they are compared in the same
    // form.
    auto samples_of = [&](const QString &name) {
        QFile file(media.path(name));
        file.open(QIODevice::ReadOnly);
        return between_sounds(parse_wav(file.readAll()).samples);
    };
    const std::vector<qint16> device = between_sounds(tap.samples());
    const std::vector<qint16> note = samples_of(sound + ".wav");
    const std::vector<qint16> reference = samples_of("e4.wav");
    // This has to stop the test: std::equal reads note.size() samples from device and the search
    // starts just past them, so a shorter capture would be read beyond its end.
    ASSERT_GE(device.size(), note.size() + reference.size());
    EXPECT_TRUE(std::equal(note.begin(), note.end(), device.begin()));
    // A search and not a comparison at a fixed place, since other samples, such as silence, may
    // lie between the two recordings.
    const auto at =
        std::search(device.begin() + std::ptrdiff_t(note.size()), device.end(), reference.begin(), reference.end());
    EXPECT_NE(at, device.end());
}

namespace {

// The picture a file holds, drawn, to tell which file a control shows.
QImage image_of_file(const QString &path)
{
    return read_picture(path)->decode().image;
}

// Gives a null image when the control has no picture. Two null images compare equal, so a test
// comparing two results needs to know that one of them is not null.
QImage image_of(PictureControl &control)
{
    return control.has_picture() ? control.picture()->decode().image : QImage();
}

} // namespace

TEST_F(Exercise, EachTypeLoadsTheIllustrationAndTextOfItsFamily)
{
    // Type 1 stands alone, types 2 to 5 share one picture and text, and types 6 to 9 share
    // another. The titles hold UTF-8 bytes, hence the fromUtf8 in the comparison.
    const struct {
        int type;
        const char *picture;
        const char *title; // the text's first words
    } families[] = {
        {1, "intro.bmp", "Principe de la méthode"},
        {2, "lare.bmp", "Deux notes"},
        {3, "lare.bmp", "Deux notes"},
        {4, "lare.bmp", "Deux notes"},
        {5, "lare.bmp", "Deux notes"},
        {6, "laresol.bmp", "Trois notes"},
        {7, "laresol.bmp", "Trois notes"},
        {8, "laresol.bmp", "Trois notes"},
        {9, "laresol.bmp", "Trois notes"},
    };
    for (const auto &f : families) {
        SCOPED_TRACE(f.type);
        start(f.type);
        EXPECT_EQ(image_of(*ui().Image1), image_of_file(media.path(f.picture)));
        EXPECT_TRUE(ui().RichEdit1->toPlainText().startsWith(QString::fromUtf8(f.title)))
            << ui().RichEdit1->toPlainText().left(40).toStdString();
        exercise->done(TF_jouer1::mrAll);
    }
    // Each start replaces the text's document, and the one replaced is gone.
    EXPECT_EQ(ui().RichEdit1->findChildren<QTextDocument *>(Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_TRUE(failures.messages.isEmpty());
}

TEST_F(Exercise, EachReferenceButtonPlaysItsOwnNote)
{
    control_named<QCheckBox>(*menu, "CheckBox2")->setChecked(true);
    start(2);
    const std::pair<QPushButton *, const char *> row[] = {
        {ui().Button2, "c4"}, {ui().Button3, "d4"}, {ui().Button4, "e4"}, {ui().Button5, "f4"},
        {ui().Button6, "g4"}, {ui().Button7, "a4"}, {ui().Button8, "b4"},
    };
    for (auto [button, key] : row) {
        SCOPED_TRACE(key);
        click(button);
        EXPECT_EQ(ui().MediaPlayer2->FileName, media.path(QString(key) + ".wav"));
        EXPECT_TRUE(ui().MediaPlayer2->is_playing());
        // The click gave the focus to the reference button; once its note plays, the focus returns
        // to Button1 so that the space bar plays the question again.
        EXPECT_EQ(QApplication::focusWidget(), ui().Button1);
    }
    EXPECT_TRUE(failures.messages.isEmpty());
}

TEST_F(Exercise, OnlyTypesSixToNineEnableSolAndItsKey)
{
    for (const auto &row : exercises()) {
        const int type = row.type;
        if (row.notes == Notes::None)
            continue;
        SCOPED_TRACE(type);
        // The rule type >= 6 used below is written by hand for types 2 to 9. A new row in
        // exercises() that asks for notes stops here until the rule is extended, instead of being
        // judged by one that may not fit.
        ASSERT_TRUE(type >= 2 && type <= 9) << "type " << type << ": which notes it asks is not written here";
        start(type);
        click(ui().Button1);
        EXPECT_EQ(ui().G->isEnabled(), type >= 6);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_G);
        // The key must follow its button: ignored while G is disabled, and counted as one attempt,
        // right or wrong, when it is enabled.
        EXPECT_EQ(session().attempt_count, type >= 6 ? 1 : 0);
        exercise->done(TF_jouer1::mrAll);
    }
}

TEST_F(Exercise, ASecondExerciseStartsAfresh)
{
    control_named<QCheckBox>(*menu, "CheckBox1")->setChecked(true);
    start(6);
    for (int i = 0; i < 3; ++i) {
        click(ui().Button1);
        // One right answer, then two wrong, which leaves 3 attempts and 1 right. The note is read
        // again in each round because the answer before has drawn a new one.
        click(answer_button(i == 0 ? session().current_note : session().current_note == "a" ? "d" : "a"));
    }
    // These three make sure there is something to clear; without them the checks after the second
    // start could pass on a window that was empty from the beginning.
    ASSERT_EQ(ui().Label1->text(), "3");
    ASSERT_TRUE(ui().Image2->has_picture());
    ASSERT_FALSE(ui().Label3->text().isEmpty());
    exercise->done(TF_jouer1::mrAll);
    start(3);
    EXPECT_EQ(session().attempt_count, 0);
    EXPECT_EQ(session().correct_count, 0);
    EXPECT_EQ(ui().Label1->text(), "0");
    EXPECT_EQ(ui().Label2->text(), "0");
    // CheckBox1 is still on, so the label is empty because the new note has not been played yet,
    // not because the option is off.
    EXPECT_EQ(ui().Label3->text(), "");
    EXPECT_FALSE(ui().Image2->has_picture());
    EXPECT_FALSE(ui().Image3->has_picture());
    for (QWidget *w : {ui().D, ui().A, ui().G})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(ui().Button1->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), ui().Button1);
}

TEST_F(Exercise, AMissingIllustrationLeavesTheTextButNotTheRecording)
{
    start(2); // the La-Ré family's text
    exercise->done(TF_jouer1::mrAll);
    QFile::remove(media.path("laresol.bmp"));
    // A start opens the recording, then loads the illustration, then the text. Stopping at the
    // second step leaves the new recording ready beside the text of the previous exercise.
    start(7);
    EXPECT_EQ(failures.messages, QStringList{"Impossible d'ouvrir le fichier " + media.path("laresol.bmp") + "."});
    EXPECT_TRUE(ui().RichEdit1->toPlainText().startsWith("Deux notes")); // the text of before
    EXPECT_TRUE(ui().MediaPlayer2->is_open());
    EXPECT_EQ(ui().MediaPlayer2->FileName, media.path(session().current_sound + ".wav"));
    click(ui().Button1); // the exercise can be played
    EXPECT_TRUE(ui().G->isEnabled());
}

TEST_F(Exercise, AMissingReferenceRecordingLeavesTheFocusWhereItWas)
{
    control_named<QCheckBox>(*menu, "CheckBox2")->setChecked(true);
    start(2);
    click(ui().Button1);
    QFile::remove(media.path("f4.wav"));
    click(ui().Button5);
    EXPECT_EQ(failures.messages, QStringList{with_full_stop(device_error_text(DeviceError::FileNotFound))});
    EXPECT_EQ(QApplication::focusWidget(), ui().Button5); // the click focused it; nothing moved it on
    EXPECT_TRUE(ui().A->isEnabled());
}

TEST_F(Exercise, AMissingRightMarkCountsTheRightAnswerFirst)
{
    QFile::remove(media.path("v.bmp"));
    start(2);
    click(ui().Button1);
    const QString sound = session().current_sound;
    click(answer_button(session().current_note));
    EXPECT_EQ(failures.messages, QStringList{"Impossible d'ouvrir le fichier " + media.path("v.bmp") + "."});
    EXPECT_EQ(session().attempt_count, 1);
    EXPECT_EQ(session().correct_count, 1);
    // Both counters rise before the mark is loaded, while the labels and the next draw come after
    // it. The session therefore holds 1 and 1, and the label and the sound stay as they were.
    EXPECT_EQ(ui().Label2->text(), "0");
    EXPECT_EQ(session().current_sound, sound);
    EXPECT_FALSE(ui().Image2->has_picture());
}

TEST_F(Exercise, AMissingWrongMarkLeavesTheRightMarkOnShow)
{
    start(2);
    click(ui().Button1);
    click(answer_button(session().current_note)); // right: the tick
    const QImage tick = image_of(*ui().Image2);
    // If the first mark were missing too, two null images would compare equal at the end and the
    // test would prove nothing.
    ASSERT_FALSE(tick.isNull());
    QFile::remove(media.path("r.bmp"));
    click(ui().Button1);
    click(answer_button(session().current_note == "a" ? "d" : "a"));
    EXPECT_EQ(failures.messages.size(), 1);
    EXPECT_EQ(image_of(*ui().Image2), tick);
}

// After an answer stopped on a failure, the focus is with the window: its own
// key handler takes the keys, so "g" still answers and the space bar plays nothing.
TEST_F(Exercise, TheKeysAfterAFailedAnswer)
{
    QFile::remove(media.path("r.bmp"));
    for (bool by_mouse : {true, false}) {
        SCOPED_TRACE(by_mouse ? "answered with the mouse" : "answered with a key");
        // Pressing G on another note fails on r.bmp again and adds a second message, so the list
        // is emptied before the next round expects exactly one.
        failures.messages.clear();
        start(8);
        click(ui().Button1);
        const QString played = session().current_note;
        const QString wrong = played == "a" ? "d" : "a";
        if (by_mouse)
            click(answer_button(wrong));
        else
            QTest::keyClick(QApplication::focusWidget(), wrong == "a" ? Qt::Key_A : Qt::Key_D);
        ASSERT_EQ(failures.messages.size(), 1);
        ASSERT_EQ(session().attempt_count, 1);
        EXPECT_EQ(QApplication::focusWidget(), exercise);
        // In Qt the space bar clicks a focused button. Had the focus passed to G, the one answer
        // still enabled, this key would count a second attempt.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_EQ(session().attempt_count, 1) << "the space bar answered";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_G);
        EXPECT_EQ(session().attempt_count, 2) << "g did not answer";
        EXPECT_EQ(session().correct_count, played == "g" ? 1 : 0);
        // Left with the play button disabled: the next exercise starts on it all the same.
        exercise->done(TF_jouer1::mrAll);
        start(6);
        EXPECT_EQ(QApplication::focusWidget(), ui().Button1);
        exercise->done(TF_jouer1::mrAll);
    }
}

TEST_F(Exercise, AltWithALetterAnswersNothing)
{
    start(6);
    click(ui().Button1);
    for (Qt::Key key : {Qt::Key_A, Qt::Key_D, Qt::Key_G}) {
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier);
    }
    ui().Button1->clearFocus(); // and through the window's own handler
    QTest::keyClick(exercise, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(session().attempt_count, 0);
    // The answers are still enabled, so the keys were refused for their modifier and not for want
    // of a note to answer.
    EXPECT_TRUE(ui().A->isEnabled());
}

TEST_F(Exercise, TheSpaceBarDoesNotScrollTheText)
{
    start(1);
    QScrollBar *bar = ui().RichEdit1->verticalScrollBar();
    // With nothing to scroll, the value would stay at 0 whatever the keys did, and the loop below
    // would prove nothing.
    ASSERT_GT(bar->maximum(), 0) << "the introduction should need scrolling";
    ASSERT_EQ(QApplication::focusWidget(), ui().RichEdit1);
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_A, Qt::Key_G}) {
        // A read-only QTextEdit scrolls by a page on the space bar unless something takes the key
        // first.
        QTest::keyClick(ui().RichEdit1, key);
        EXPECT_EQ(bar->value(), 0) << key;
    }
    QTest::keyClick(ui().RichEdit1, Qt::Key_PageDown); // the page and arrow keys still scroll
    EXPECT_GT(bar->value(), 0);
    const int paged = bar->value();
    // Moving up only shows from a position above 0, so this has to follow the page down.
    QTest::keyClick(ui().RichEdit1, Qt::Key_Up);
    EXPECT_LT(bar->value(), paged);
}
