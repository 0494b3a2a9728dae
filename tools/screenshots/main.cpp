// Renders both windows, headless, to PNG files; with --menu-2x, the menu alone
// as a screen of two device pixels per point shows it (menu-2x.png).
//   screenshots <program folder> <output folder> [--menu-2x]
#include "program.h"
#include "exercise/clock.h"
#include "shell/controls.h"
#include "shell/widgets.h"
#include "ui_U_jouer1.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    const bool menu_2x = argc == 4 && qstrcmp(argv[3], "--menu-2x") == 0;
    if (argc != 3 && !menu_2x) {
        std::fprintf(stderr, "usage: screenshots <program folder> <output folder> [--menu-2x]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (menu_2x)
        qputenv("QT_SCALE_FACTOR", "2");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(out.path());
    set_time_source([] { return QTime(16, 42, 7); });

    ProgramWindows windows; // as the program makes them
    TF_une &menu = windows.menu;
    TF_jouer1 &exercise = windows.exercise;
    app_folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + "/";

    menu.show();
    // Let a window settle its layout and paint once, as a user would see it.
    const auto settle = [] {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 200)
            QCoreApplication::processEvents();
    };
    settle();
    if (menu_2x)
        return menu.grab().save(out.filePath("menu-2x.png")) ? 0 : 1;
    bool ok = menu.grab().save(out.filePath("menu.png"));

    // An exercise on three notes with every option on, after one right answer
    // and a press of the play button.
    for (const char *option : {"CheckBox1", "CheckBox2", "CheckBox3"})
        control_named<QCheckBox>(menu, option)->setChecked(true);
    QTimer::singleShot(0, [&] {
        exercise.ui->Button1->click();
        (current_note == "a" ? exercise.ui->A : current_note == "d" ? exercise.ui->D : exercise.ui->G)->click();
        exercise.ui->Button1->click();
        settle();
        ok = exercise.grab().save(out.filePath("exercise.png")) && ok;
        exercise.done(TF_jouer1::mrAll);
    });
    control_named<SpeedButton>(menu, "SB_jouer1")->click();
    return ok ? 0 : 1;
}
