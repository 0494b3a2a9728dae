#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class TF_une;
}

// The exercise menu, the program's main window.
class TF_une : public QWidget {
    Q_OBJECT

public:
    explicit TF_une(QWidget *parent = nullptr);
    ~TF_une() override;

private:
    void FormCreate();

    std::unique_ptr<Ui::TF_une> ui;
};

// Program-wide values of the menu's module.
extern TF_une *F_une;
extern qint32 exercise_type; // 1 to 9 once an exercise was chosen
extern QString app_folder;   // the program's folder, with its trailing "/"
