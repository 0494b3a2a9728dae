#include "U_jouer1.h"

#include "ui_U_jouer1.h"

TF_jouer1 *F_jouer1 = nullptr;
QString current_note;
QString current_octave;
QString current_sound;
qint32 attempt_count = 0;
qint32 correct_count = 0;

TF_jouer1::TF_jouer1(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TF_jouer1>())
{
    ui->setupUi(this);
}

TF_jouer1::~TF_jouer1() = default;
