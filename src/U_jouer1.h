#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class TF_jouer1;
}

// The window in which every exercise runs, shown modally by the menu.
class TF_jouer1 : public QDialog {
    Q_OBJECT

public:
    explicit TF_jouer1(QWidget *parent = nullptr);
    ~TF_jouer1() override;

private:
    std::unique_ptr<Ui::TF_jouer1> ui;
};

// Program-wide values of the exercise in progress.
extern TF_jouer1 *F_jouer1;
extern QString current_note;   // "a", "d" or "g"
extern QString current_octave; // "1" to "5"
extern QString current_sound;  // current_note followed by current_octave
extern qint32 attempt_count;
extern qint32 correct_count;
