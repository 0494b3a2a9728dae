#pragma once

#include "exercise/draw.h"
#include "exercise/session.h"

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>

namespace Ui {
class TF_jouer1;
}
class QPushButton;
class Announcer;

// The window in which every exercise runs, shown modally over the menu, its parent.
class TF_jouer1 : public QDialog {
    Q_OBJECT

public:
    // The platform's numbering of the modal results the window ends with.
    enum ModalResult { mrCancel = 2, mrAll = 8 };

    // Runs the exercises `session` tells, the menu that shares it being `parent`.
    TF_jouer1(ExerciseSession &session, QWidget *parent = nullptr);
    ~TF_jouer1() override;

    void done(int result) override;
    void setVisible(bool visible) override;
    // Readies the sound ahead of the first note.
    void prepare_sound();

    // The controls, by their layout names.
    const std::unique_ptr<Ui::TF_jouer1> ui;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
    void FormKeyPress(const QString &key);
    void FormClose();
    void Button1Click();
    void Button1KeyPress(const QString &key);
    void answer_click(Answer answer);                // AClick, DClick and GClick
    void reference_click(const char *reference_key); // Button2Click to Button8Click
    void ImagesiteClick();
    void MediaPlayer2Notify();
    void MediaPlayer2PostClick();

    // A key stands for a click on its button, when that button is enabled.
    void press_key(const QString &key, bool with_space);
    QString media(const QString &file_name) const;
    // The names a screen reader reads where the layout shows a picture, a bare
    // letter or a number.
    void name_for_screen_readers();
    void describe_counts();
    void describe_note_hints();

    std::optional<QPoint> last_place_; // the frame's, when last hidden
    QRect restored_geometry_;          // when last hidden maximised
    Announcer *announcer_ = nullptr;   // the result of each answer, for a screen reader
    QSize designed_layout_;            // the content's size as the layout gives it
    ExerciseSession &session_;
};

extern TF_jouer1 *F_jouer1;
