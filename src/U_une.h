#pragma once

#include "exercise/session.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace Ui {
class TF_une;
}

// The exercise menu, the program's main window.
class TF_une : public QWidget {
    Q_OBJECT

public:
    // Chooses the exercise in `session`, which the exercise window shares.
    explicit TF_une(ExerciseSession &session, QWidget *parent = nullptr);
    ~TF_une() override;

    // The menu's display options, as the exercise window reads them: "Afficher
    // note", "Afficher instrument" (the reference notes) and "Afficher couleur".
    struct DisplayOptions {
        bool note;
        bool instrument;
        bool colour;
    };
    DisplayOptions display_options() const;

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void Timer1Timer();
    void ImagesiteClick();
    void open_exercise(qint32 type, const QString &caption);

    const std::unique_ptr<Ui::TF_une> ui; // the controls, by their layout names
    QTimer Timer1;
    bool shown_before_ = false;
    QSize designed_layout_; // the content's size as the layout gives it
    ExerciseSession &session_;
};

// Program-wide values of the menu's module.
extern TF_une *F_une;
extern QString app_folder; // the program's folder, with its trailing "/"
