#include "U_une.h"

#include "U_jouer1.h"
#include "exercise/catalogue.h"
#include "exercise/clock.h"
#include "placement/placement.h"
#include "shell/assets.h"
#include "shell/button_key.h"
#include "shell/design_colours.h"
#include "shell/failure.h"
#include "shell/website.h"
#include "shell/widgets.h"
#include "ui_U_une.h"
#include "version.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindowStateChangeEvent>

TF_une *F_une = nullptr;
QString app_folder;

TF_une::TF_une(ExerciseSession &session, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TF_une>()), session_(session)
{
    ui->setupUi(this);
    designed_layout_ = ui->content->minimumSize();
    fonts_to_pixels(*this);
    keep_design_colours(*this);
    set_label_text(*ui->Label2, QString::fromLatin1(menu_version_text));
    // The stand-in font is wider than the layout's: a caption must not be cut.
    for (QCheckBox *box : {ui->CheckBox1, ui->CheckBox2, ui->CheckBox3})
        box->resize(std::max(box->width(), box->sizeHint().width()), box->height());
    ui->BitBtn1->setIcon(QIcon(QStringLiteral(":/close.png")));
    run_guarded([this] {
        ui->Image1->set_picture(embedded_picture(QStringLiteral("title.jpg")));
        ui->Imagesite->set_picture(embedded_picture(QStringLiteral("site.jpg")));
    });
    // What a screen reader says of the pictures and the bare version number.
    ui->Image1->setAccessibleName(QStringLiteral("Tonavelle absolue"));
    ui->Image1->setAccessibleDescription(
        QStringLiteral("Une oreille, un violon et un violoniste, des notes et une onde sonore"));
    ui->Imagesite->setAccessibleName(QStringLiteral("Site internet Cordelune"));
    ui->Imagesite->setAccessibleDescription(QStringLiteral("Ouvre le site dans le navigateur"));
    ui->Imagesite->set_link(true);
    ui->Label2->setAccessibleName(QStringLiteral("Version ") + QString::fromLatin1(menu_version_text + 1));
    ui->Label1->setAccessibleDescription(QStringLiteral("Heure"));

    for (const ExerciseRow &row : exercises()) {
        SpeedButton *button = ui->content->findChild<SpeedButton *>(QLatin1String(row.button));
        if (!button) // the layout tests check that every row's button is there
            continue;
        connect(button, &QPushButton::clicked, this,
                guarded([this, button, type = row.type] { open_exercise(type, button->text()); }));
        if (const char key = menu_key(row))
            give_key(*button, QLatin1Char(key));
    }
    // The options by the initials of what they show: note, instrument, colour.
    give_key(*ui->CheckBox1, QLatin1Char('n'));
    give_key(*ui->CheckBox2, QLatin1Char('i'));
    give_key(*ui->CheckBox3, QLatin1Char('c'));
    connect(ui->Imagesite, &PictureControl::clicked, this, guarded([this] { ImagesiteClick(); }));
    connect(ui->BitBtn1, &QPushButton::clicked, this, &QWidget::close); // a button of the kind Close
    connect(&Timer1, &QTimer::timeout, this, guarded([this] { Timer1Timer(); }));

    FormCreate();
    Timer1.start(1000);
}

TF_une::~TF_une() = default;

TF_une::DisplayOptions TF_une::display_options() const
{
    return {ui->CheckBox1->isChecked(), ui->CheckBox2->isChecked(), ui->CheckBox3->isChecked()};
}

void TF_une::setVisible(bool visible)
{
    // Centred before it is first shown: once shown, a move would place the
    // client area, not the frame.
    if (visible && !isVisible() && !shown_before_) {
        fit_to_work_area(*this, *ui->content, designed_layout_);
        fit_to_size_steps(*this, ui->content->minimumSize());
        centre_on_screen(*this);
    }
    QWidget::setVisible(visible);
}

void TF_une::showEvent(QShowEvent *event)
{
    // A restore from minimised is not the program showing the window.
    if (!event->spontaneous() && !std::exchange(shown_before_, true)) {
        run_guarded([this] { FormShow(); });
        // Centred again once its frame is known, which it could not count before.
        fit_once_framed(*this, *ui->content, designed_layout_, true);
        fit_on_each_screen(*this, *ui->content, designed_layout_);
    }
    QWidget::showEvent(event);
}

void TF_une::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange)
        return_activation_to_modal(*this);
    // Restored while an exercise blocks it: the exercise comes back in front.
    if (event->type() == QEvent::WindowStateChange && !isMinimized()
        && (static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized) && F_jouer1
        && F_jouer1->isVisible() && F_jouer1->isMinimized()) {
        F_jouer1->setWindowState(F_jouer1->windowState() & ~Qt::WindowMinimized);
        F_jouer1->raise();
        F_jouer1->activateWindow();
    }
    QWidget::changeEvent(event);
}

void TF_une::keyPressEvent(QKeyEvent *event)
{
    if (!press_access_key(*this, *event))
        QWidget::keyPressEvent(event);
}

void TF_une::FormCreate()
{
    // The running file's own path, so the media are found from any working
    // directory and through a link to the program.
    app_folder = folder_of(QCoreApplication::applicationFilePath());
}

void TF_une::FormShow()
{
    set_label_text(*ui->Label1, time_text_now());
}

void TF_une::Timer1Timer()
{
    set_label_text(*ui->Label1, time_text_now());
}

void TF_une::ImagesiteClick()
{
    open_website(app_folder);
}

void TF_une::open_exercise(qint32 type, const QString &caption)
{
    session_.exercise_type = type;
    F_jouer1->setWindowTitle(caption);
    F_jouer1->exec(); // the result does not matter to the menu
}
