#include "U_jouer1.h"

#include "U_une.h"
#include "exercise/catalogue.h"
#include "exercise/clock.h"
#include "placement/placement.h"
#include "shell/announcer.h"
#include "shell/assets.h"
#include "shell/design_colours.h"
#include "shell/failure.h"
#include "shell/website.h"
#include "shell/widgets.h"
#include "ui_U_jouer1.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QShowEvent>
#include <QWindowStateChangeEvent>

TF_jouer1 *F_jouer1 = nullptr;

namespace {

// The reference-note buttons, the recordings they play and the notes' names.
struct ReferenceRow {
    PushButton *Ui::TF_jouer1::*button;
    const char *key;
    const char *name;
};

constexpr ReferenceRow reference_notes[] = {
    {&Ui::TF_jouer1::Button2, "c4", "Do"},  {&Ui::TF_jouer1::Button3, "d4", "Ré"},
    {&Ui::TF_jouer1::Button4, "e4", "Mi"},  {&Ui::TF_jouer1::Button5, "f4", "Fa"},
    {&Ui::TF_jouer1::Button6, "g4", "Sol"}, {&Ui::TF_jouer1::Button7, "a4", "La"},
    {&Ui::TF_jouer1::Button8, "b4", "Si"},
};

// The French name of a note the exercises draw, by its letter.
QString note_name(const QString &letter)
{
    if (letter == QLatin1String("a"))
        return QStringLiteral("La");
    if (letter == QLatin1String("d"))
        return QStringLiteral("Ré");
    if (letter == QLatin1String("g"))
        return QStringLiteral("Sol");
    return letter;
}

// The notes the exercise of a type asks.
Notes notes_asked(int type)
{
    const ExerciseRow *exercise = exercise_of_type(type);
    return exercise ? exercise->notes : Notes::None;
}

} // namespace

TF_jouer1::TF_jouer1(ExerciseSession &session, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TF_jouer1>()), session_(session)
{
    ui->setupUi(this);
    designed_layout_ = ui->content->minimumSize();
    // A dialog, so the window manager keeps it tied to the menu it blocks
    // (transient for it), with an ordinary frame's minimise and maximise boxes.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    fonts_to_pixels(*this); // the labels are fitted to their text at each exercise start
    keep_design_colours(*this);
    ignore_typing(*ui->RichEdit1);
    ui->BitBtn1->setIcon(QIcon(QStringLiteral(":/all.png")));
    ui->RichEdit1->viewport()->setCursor(Qt::PointingHandCursor);
    align_to_bottom(*ui->RichEdit1);
    run_guarded([this] { ui->Imagesite->set_picture(embedded_picture(QStringLiteral("site.jpg"))); });
    name_for_screen_readers();
    announcer_ = new Announcer(this);

    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(mrAll); }); // a button of the kind All
    connect(ui->Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
    connect(ui->Button1, &PushButton::typed, this, guarded([this](const QString &key) { Button1KeyPress(key); }));
    connect(ui->A, &QPushButton::clicked, this, guarded([this] { answer_click(Answer::La); }));
    connect(ui->G, &QPushButton::clicked, this, guarded([this] { answer_click(Answer::Sol); }));
    // B, C, E and F share the handler of D; they are never enabled.
    for (QPushButton *button : {ui->D, ui->B, ui->C, ui->E, ui->F})
        connect(button, &QPushButton::clicked, this, guarded([this] { answer_click(Answer::Re); }));
    for (const ReferenceRow &row : reference_notes)
        connect((*ui).*row.button, &QPushButton::clicked, this,
                guarded([this, key = row.key] { reference_click(key); }));
    connect(ui->Imagesite, &PictureControl::clicked, this, guarded([this] { ImagesiteClick(); }));
    connect(ui->MediaPlayer2, &MediaPlayer::notified, this, guarded([this] { MediaPlayer2Notify(); }));
    connect(ui->MediaPlayer2, &MediaPlayer::post_clicked, this, guarded([this] { MediaPlayer2PostClick(); }));
}

TF_jouer1::~TF_jouer1() = default;

void TF_jouer1::name_for_screen_readers()
{
    // What a screen reader says of the controls that show no text of their own
    // or a bare letter; the sighted layout is untouched.
    const struct {
        QWidget *control;
        const char *name;
        const char *description;
    } names[] = {
        {ui->Image1, "Illustration de l'exercice", ""},
        {ui->RichEdit1, "Explication de l'exercice", ""},
        {ui->Button1, "Jouer la note", "Barre d'espace"},
        {ui->A, "La", "Répondre La, touche a"},
        {ui->D, "Ré", "Répondre Ré, touche d"},
        {ui->G, "Sol", "Répondre Sol, touche g"},
        {ui->B, "Si", ""},
        {ui->C, "Do", ""},
        {ui->E, "Mi", ""},
        {ui->F, "Fa", ""},
        {ui->Imagesite, "Site internet Cordelune", "Ouvre le site dans le navigateur"},
    };
    for (const auto &n : names) {
        n.control->setAccessibleName(QString::fromUtf8(n.name));
        n.control->setAccessibleDescription(QString::fromUtf8(n.description));
    }
    for (const ReferenceRow &row : reference_notes) {
        ((*ui).*row.button)->setAccessibleName(QString::fromUtf8(row.name));
        ((*ui).*row.button)->setAccessibleDescription(QStringLiteral("Note de référence"));
    }
    ui->Imagesite->set_link(true);
    describe_counts();
}

void TF_jouer1::describe_counts()
{
    ui->Label1->setAccessibleName(QStringLiteral("Réponses : %1").arg(session_.attempt_count));
    ui->Label2->setAccessibleName(QStringLiteral("Réponses justes : %1").arg(session_.correct_count));
}

void TF_jouer1::describe_note_hints()
{
    const QString name = note_name(session_.current_note);
    ui->Label3->setAccessibleName(ui->Label3->text().isEmpty() ? QString() : QStringLiteral("Note : ") + name);
    ui->Image3->setAccessibleName(ui->Image3->has_picture() ? QStringLiteral("Couleur de la note ") + name : QString());
}

QString TF_jouer1::media(const QString &file_name) const
{
    return asset_path(app_folder, file_name);
}

void TF_jouer1::setVisible(bool visible)
{
    // Placed before it is shown: once shown, a move would place the client area,
    // not the frame. A maximised window keeps the place it will be restored to.
    if (visible && !isVisible()) {
        if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
            // Shown again at its restored size, or the window manager takes the
            // maximised size for the one to restore.
            if (restored_geometry_.isValid()) {
                setGeometry(restored_geometry_);
                fit_to_size_steps(*this, ui->content->minimumSize());
            }
        } else {
            // On the menu's monitor, where its last place holds only if it
            // still lies whole there; else centred, as at its first showing.
            if (parentWidget())
                put_on_screen_of(*this, *parentWidget());
            fit_to_work_area(*this, *ui->content, designed_layout_, parentWidget());
            fit_to_size_steps(*this, ui->content->minimumSize());
            if (last_place_ && lies_whole_at(*this, *last_place_, parentWidget()))
                move(*last_place_);
            else
                centre_on_screen(*this, parentWidget());
        }
    }
    QDialog::setVisible(visible);
}

void TF_jouer1::prepare_sound()
{
    ui->MediaPlayer2->prepare();
}

void TF_jouer1::showEvent(QShowEvent *event)
{
    // Restoring the window from minimised is not the start of an exercise.
    if (!event->spontaneous()) {
        prepare_sound();
        run_guarded([this] { FormShow(); });
        // Space plays the exercise's note, whatever held the focus when the window
        // was last left; the introduction, with no note, gives it to its first
        // control when no control holds it.
        if (notes_asked(session_.exercise_type) != Notes::None && ui->Button1->isEnabled())
            ui->Button1->setFocus(Qt::OtherFocusReason);
        else
            focus_first_control(*this);
        // Fitted before its first showing with the menu's frame, which Qt may
        // not have learnt yet when the menu was clicked at once.
        if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            fit_once_framed(*this, *ui->content, designed_layout_);
        fit_on_each_screen(*this, *ui->content, designed_layout_);
    }
    QDialog::showEvent(event);
}

void TF_jouer1::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous()) {
        if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
            restored_geometry_ = normalGeometry();
        else
            last_place_ = pos();
    }
    QDialog::hideEvent(event);
}

void TF_jouer1::changeEvent(QEvent *event)
{
    // The menu this window blocks is never left on show as if it could be used:
    // the two are minimised together, and restored together with this one in front.
    QWidget *menu = parentWidget();
    if (event->type() == QEvent::WindowStateChange && menu && isVisible()) {
        const bool was_minimised = static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized;
        if (isMinimized() && !menu->isMinimized()) {
            menu->setWindowState(menu->windowState() | Qt::WindowMinimized);
        } else if (was_minimised && !isMinimized() && menu->isMinimized()) {
            menu->setWindowState(menu->windowState() & ~Qt::WindowMinimized);
            raise();
            activateWindow();
        }
    }
    QDialog::changeEvent(event);
}

void TF_jouer1::closeEvent(QCloseEvent *event)
{
    if (isVisible())
        done(mrCancel);
    event->accept();
}

void TF_jouer1::done(int result)
{
    run_guarded([this] { FormClose(); });
    QDialog::done(result);
}

void TF_jouer1::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) { // no button of the window has the cancel role
        event->accept();
        return;
    }
    if (press_access_key(*this, *event))
        return;
    // Only the window itself, without a focused control, handles typed characters.
    const QWidget *focus = focusWidget();
    if (const QString typed = typed_character(*event); (!focus || focus == this) && !typed.isEmpty()) {
        run_guarded([&] { FormKeyPress(typed); });
        return;
    }
    QDialog::keyPressEvent(event);
}

// Keep the order of the steps: a failing step ends the handler, and what is on
// screen then is exactly what the steps before it did.
void TF_jouer1::FormShow()
{
    const bool show_reference = F_une->display_options().instrument;
    for (const ReferenceRow &row : reference_notes)
        ((*ui).*row.button)->setVisible(show_reference);
    if (!F_une->display_options().colour) {
        clear_picture(*ui->Image3);
        ui->Image3->setAccessibleName(QString());
    }
    const QChar tens = tens_digit(time_text_now());
    ui->Imagesite->setVisible(true);
    session_.attempt_count = 0;
    session_.correct_count = 0;
    clear_picture(*ui->Image2);
    set_label_text(*ui->Label1, QStringLiteral("0"));
    set_label_text(*ui->Label2, QStringLiteral("0"));
    set_label_text(*ui->Label3, QString());
    ui->Label3->setAccessibleName(QString());
    describe_counts();
    ui->Image2->setAccessibleName(QString());
    for (QPushButton *button : {ui->D, ui->A, ui->G, ui->B, ui->C, ui->E, ui->F})
        disable(*button);
    ui->Button1->setEnabled(true);
    ui->SB_retour->setVisible(false);
    ui->SB_suite->setVisible(false);

    const ExerciseRow *exercise = exercise_of_type(session_.exercise_type);
    if (!exercise)
        return;
    if (exercise->notes == Notes::None) {
        disable(*ui->Button1);
    } else if (const auto first = first_note(session_.exercise_type, tens)) {
        session_.current_note = first->note;
        session_.current_octave = first->octave;
        session_.current_sound = session_.current_note + session_.current_octave;
        MediaPlayer &player = *ui->MediaPlayer2;
        player.Notify = true;
        player.FileName = media(session_.current_sound + QStringLiteral(".wav"));
        player.Open();
        player.setVisible(false);
        player.AutoRewind = true;
    }
    load_picture(*ui->Image1, media(QString::fromLatin1(exercise->illustration)));
    ui->Image1->setVisible(true);
    load_explanation_text(*ui->RichEdit1, media(QString::fromLatin1(exercise->text)));
}

void TF_jouer1::Button1Click()
{
    MediaPlayer &player = *ui->MediaPlayer2;
    player.FileName = media(session_.current_sound + QStringLiteral(".wav"));
    player.Open();
    player.Play();
    if (F_une->display_options().note)
        set_label_text(*ui->Label3, session_.current_note);
    if (F_une->display_options().colour)
        load_picture(*ui->Image3, media(session_.current_note + QStringLiteral("c.jpg")));
    else
        clear_picture(*ui->Image3);
    describe_note_hints();
    ui->D->setEnabled(true);
    ui->A->setEnabled(true);
    ui->G->setEnabled(notes_asked(session_.exercise_type) == Notes::LaReSol);
    ui->Button1->setFocus();
}

void TF_jouer1::reference_click(const char *reference_key)
{
    MediaPlayer &player = *ui->MediaPlayer2;
    player.FileName = media(QString::fromLatin1(reference_key) + QStringLiteral(".wav"));
    player.Open();
    player.Play();
    if (ui->Button1->isEnabled())
        ui->Button1->setFocus();
}

// As in FormShow, the order of the steps is what a failure leaves behind: the
// answer is counted before its mark is loaded, the counters shown after.
void TF_jouer1::answer_click(Answer answer)
{
    // The window holds the focus between the disabled answer and the play button
    // taking it back: a screen reader told of it would read the window out with
    // its labels, then the play button, after every answer.
    const UnspokenFocus bounce(*this);
    disable(*ui->D);
    disable(*ui->A);
    disable(*ui->Button1);
    const QString reading = time_text_now();
    ++session_.attempt_count;
    const bool right = session_.current_note == answer_letter(answer);
    if (right) {
        ++session_.correct_count;
        load_picture(*ui->Image2, media(QStringLiteral("v.bmp")));
    } else {
        load_picture(*ui->Image2, media(QStringLiteral("r.bmp")));
    }
    ui->Image2->setAccessibleName(right ? QStringLiteral("Juste") : QStringLiteral("Faux"));
    // The counters before the draw, which cannot fail: shown while it waits
    // for the clock.
    set_label_text(*ui->Label1, QString::number(session_.attempt_count));
    set_label_text(*ui->Label2, QString::number(session_.correct_count));
    describe_counts();
    if (const auto next = next_note(session_.exercise_type, answer, units_digit(reading), tens_digit(reading),
                                    session_.current_sound, clock_readings())) {
        session_.current_note = next->note;
        session_.current_octave = next->octave;
        session_.current_sound = session_.current_note + session_.current_octave;
    }
    for (QPushButton *button : {ui->D, ui->A, ui->G})
        disable(*button);
    ui->Button1->setEnabled(true);
    // Short, the mark first: it is heard between two notes.
    announcer_->announce(QStringLiteral("%1, %2 sur %3.")
                             .arg(right ? QStringLiteral("Juste") : QStringLiteral("Faux"))
                             .arg(session_.correct_count)
                             .arg(session_.attempt_count));
    ui->Button1->setFocus();
}

void TF_jouer1::press_key(const QString &key, bool with_space)
{
    const struct {
        const char *key;
        QPushButton *button;
        std::function<void()> click;
    } keys[] = {
        {" ", ui->Button1, [this] { Button1Click(); }},
        {"a", ui->A, [this] { answer_click(Answer::La); }},
        {"d", ui->D, [this] { answer_click(Answer::Re); }},
        {"g", ui->G, [this] { answer_click(Answer::Sol); }},
    };
    for (const auto &k : keys)
        if (key == QLatin1String(k.key) && (with_space || k.button != ui->Button1) && k.button->isEnabled())
            k.click();
}

void TF_jouer1::FormKeyPress(const QString &key)
{
    press_key(key, true);
}

void TF_jouer1::Button1KeyPress(const QString &key)
{
    // Space presses the focused button by itself.
    press_key(key, false);
}

void TF_jouer1::FormClose()
{
    if (notes_asked(session_.exercise_type) != Notes::None && ui->Button1->isEnabled())
        ui->Button1->setFocus();
}

void TF_jouer1::ImagesiteClick()
{
    open_website(app_folder);
    activateWindow();
}

void TF_jouer1::MediaPlayer2Notify()
{
    ui->MediaPlayer2->Notify = true;
}

void TF_jouer1::MediaPlayer2PostClick()
{
    ui->MediaPlayer2->Notify = true;
}
