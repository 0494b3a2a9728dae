// What a screen reader reads, through Qt's accessibility interface as the
// desktop's bridge reads it: a name for every control that shows a picture, a
// bare letter or a number, and after each answer its result, spoken.
#include "shell/controls.h"
#include "shell/announcer.h"
#include "ui_U_jouer1.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QTest>

namespace {

QAccessibleInterface *reader(QWidget *w)
{
    return QAccessible::queryAccessibleInterface(w);
}

std::string name(QWidget *w)
{
    return reader(w)->text(QAccessible::Name).toStdString();
}

std::string description(QWidget *w)
{
    return reader(w)->text(QAccessible::Description).toStdString();
}

// Counts the times a control takes the focus or appears: where Qt's bridge
// tells a screen reader to read it (the offscreen platform has no bridge).
class EventCount : public QObject {
public:
    EventCount(QWidget *control, QEvent::Type type) : type_(type) { control->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == type_)
            ++count;
        return false;
    }

private:
    QEvent::Type type_;
};

} // namespace

using ScreenReader = Windows;

TEST_F(ScreenReader, EveryControlHasAFrenchName)
{
    auto *title = control_named<PictureControl>(*menu, "Image1");
    EXPECT_EQ(name(title), "Tonavelle absolue");
    EXPECT_EQ(reader(title)->role(), QAccessible::Graphic);
    EXPECT_EQ(name(control_named<QLabel>(*menu, "Label2")), "Version 1.26");
    EXPECT_EQ(name(control_named<PushButton>(*menu, "BitBtn1")), "FIN");
    for (PictureControl *logo : {control_named<PictureControl>(*menu, "Imagesite"), exercise->ui->Imagesite}) {
        EXPECT_EQ(name(logo), "Site internet Cordelune");
        EXPECT_EQ(reader(logo)->role(), QAccessible::Link);
        QAccessibleActionInterface *actions = reader(logo)->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
    }
    EXPECT_EQ(urls.opened.size(), 2); // each link opens the program's page

    auto &e = *exercise->ui;
    const struct {
        QWidget *control;
        const char *name;
    } names[] = {
        {e.Image1, "Illustration de l'exercice"},
        {e.RichEdit1, "Explication de l'exercice"},
        {e.Button1, "Jouer la note"},
        {e.A, "La"},
        {e.D, "Ré"},
        {e.G, "Sol"},
        {e.BitBtn1, "Menu"},
        {e.Button2, "Do"},
        {e.Button3, "Ré"},
        {e.Button4, "Mi"},
        {e.Button5, "Fa"},
        {e.Button6, "Sol"},
        {e.Button7, "La"},
        {e.Button8, "Si"},
    };
    for (const auto &n : names)
        EXPECT_EQ(name(n.control), n.name) << n.control->objectName().toStdString();
    EXPECT_EQ(description(e.Button1), "Barre d'espace");
    EXPECT_EQ(description(e.A), "Répondre La, touche a");
}

TEST_F(ScreenReader, TheResultOfEachAnswerIsReadWhereTheFocusReturns)
{
    auto &e = *exercise->ui;
    control_named<QCheckBox>(*menu, "CheckBox1")->setChecked(true);
    control_named<QCheckBox>(*menu, "CheckBox3")->setChecked(true);
    session().exercise_type = 6;
    exercise->show();
    exercise->activateWindow();
    wait_until([&] { return exercise->isActiveWindow(); }, 1000);
    EXPECT_EQ(name(e.Label1), "Réponses : 0");
    EXPECT_EQ(name(e.Label2), "Réponses justes : 0");
    EXPECT_EQ(name(e.Label3), "");
    EXPECT_EQ(name(e.Image2), "");

    // Nothing to see of what is spoken. Before Qt 6.8, it is a notification a
    // screen reader reads when it appears; from 6.8 on, an announcement, which
    // only a screen reader sees (the offscreen platform has no bridge to it).
    auto *announcer = exercise->findChild<Announcer *>();
    ASSERT_NE(announcer, nullptr);
    EXPECT_TRUE(announcer->size().isEmpty());
    constexpr bool notified = QT_VERSION < QT_VERSION_CHECK(6, 8, 0);
    if (notified) {
        EXPECT_EQ(reader(announcer)->role(), QAccessible::Notification);
    }
    const char *const wanted[] = {"Juste, 1 sur 1.", "Faux, 1 sur 2."};
    for (int n = 0; n < 2; ++n) {
        QTest::mouseClick(e.Button1, Qt::LeftButton);
        const QString note = session().current_note;
        const char *spoken = note == "a" ? "La" : note == "d" ? "Ré" : "Sol";
        EXPECT_EQ(name(e.Label3), std::string("Note : ") + spoken);
        EXPECT_EQ(name(e.Image3), std::string("Couleur de la note ") + spoken);

        // Answered by key, the focus on the play button all along.
        const bool right = n == 0;
        const QString answer = right ? note : (note == "a" ? "d" : "a");
        EventCount focus(e.Button1, QEvent::FocusIn), shown(announcer, QEvent::Show);
        QTest::keyClick(QApplication::focusWidget(), answer.at(0).toLatin1());
        EXPECT_EQ(name(e.Image2), right ? "Juste" : "Faux");
        EXPECT_EQ(name(e.Label1), "Réponses : " + std::to_string(n + 1));
        EXPECT_EQ(name(e.Label2), "Réponses justes : 1");
        EXPECT_TRUE(reader(e.Button1)->state().focused);
        EXPECT_EQ(focus.count, 1);
        if (notified) {
            EXPECT_EQ(shown.count, 1) << "the result did not appear: nothing would be read";
            EXPECT_EQ(name(announcer), wanted[n]);
            EXPECT_TRUE(announcer->isVisible());
        } else {
            EXPECT_FALSE(announcer->isVisible());
        }
        EXPECT_EQ(name(e.Button1), "Jouer la note");
        // Out of the way: the answer buttons are disabled until the next play.
        EXPECT_TRUE(reader(e.A)->state().disabled);
    }
    exercise->done(TF_jouer1::mrAll);
}

namespace {

// The key a reader speaks with a control: the shortcut part of the binding of
// its first action, which the desktop's bridge sends as "mnemonic;sequence;shortcut".
std::string spoken_key(QWidget *w)
{
    QAccessibleActionInterface *actions = reader(w)->actionInterface();
    if (!actions || actions->actionNames().isEmpty())
        return "";
    const QStringList bindings = actions->keyBindingsForAction(actions->actionNames().first());
    return bindings.join(';').split(';').value(2).toStdString();
}

} // namespace

TEST_F(ScreenReader, EachExerciseAndOptionIsToldWithItsKey)
{
    const std::pair<const char *, const char *> keys[] = {
        {"SpeedButton1", "1"}, {"SpeedButton2", "2"}, {"SpeedButton3", "3"},  {"SpeedButton4", "4"},
        {"SpeedButton5", "5"}, {"SB_jouer1", "6"},    {"SpeedButton11", "7"}, {"SpeedButton6", "8"},
        {"SpeedButton7", "9"}, {"SpeedButton8", ""},  {"SpeedButton16", ""},  {"SpeedButton22", ""},
        {"CheckBox1", "n"},    {"CheckBox2", "i"},    {"CheckBox3", "c"},
    };
    for (auto [control_name, key] : keys) {
        auto *control = control_named<QAbstractButton>(*menu, control_name);
        EXPECT_EQ(spoken_key(control), key) << control_name;
        EXPECT_EQ(name(control), control->text().toStdString()) << control_name;
    }
    // A disabled exercise's key does nothing: it is not told.
    auto *two = control_named<QAbstractButton>(*menu, "SpeedButton2");
    two->setEnabled(false);
    EXPECT_EQ(spoken_key(two), "");
    two->setEnabled(true);

    // The options stay check boxes a reader can tick.
    auto *colour = control_named<QCheckBox>(*menu, "CheckBox3");
    EXPECT_EQ(reader(colour)->role(), QAccessible::CheckBox);
    EXPECT_FALSE(reader(colour)->state().checked);
    reader(colour)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(colour->isChecked());
    EXPECT_TRUE(reader(colour)->state().checked);
    EXPECT_EQ(reader(control_named<QAbstractButton>(*menu, "SpeedButton1"))->role(), QAccessible::Button);
}
