#include "U_une.h"

#include "media/assets.h"
#include "ui_U_une.h"

#include <QCoreApplication>

TF_une *F_une = nullptr;
qint32 exercise_type = 0;
QString app_folder;

TF_une::TF_une(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TF_une>())
{
    ui->setupUi(this);
    FormCreate();
}

TF_une::~TF_une() = default;

void TF_une::FormCreate()
{
    // The running file's own path, so the media are found from any working
    // directory and through a link to the program.
    app_folder = folder_of(QCoreApplication::applicationFilePath());
}
