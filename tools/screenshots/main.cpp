// Renders both windows, headless, to PNG files; with --menu-2x or --menu-1.5x,
// the menu alone as a screen of two or one and a half device pixels per point
// shows it (menu-2x.png, menu-1.5x.png). Under a real window manager (DISPLAY
// set, QT_QPA_PLATFORM=xcb) the menu is taken at the size the window manager gave.
//   screenshots <program folder> <output folder> [--menu-2x | --menu-1.5x]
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
    const char *scale = nullptr;
    if (argc == 4 && qstrcmp(argv[3], "--menu-2x") == 0)
        scale = "2";
    else if (argc == 4 && qstrcmp(argv[3], "--menu-1.5x") == 0)
        scale = "1.5";
    if (argc != 3 && !scale) {
        std::fprintf(stderr, "usage: screenshots <program folder> <output folder> [--menu-2x | --menu-1.5x]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (scale)
        qputenv("QT_SCALE_FACTOR", scale);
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
    if (scale)
        return menu.grab().save(out.filePath(QStringLiteral("menu-%1x.png").arg(QLatin1String(scale)))) ? 0 : 1;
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
