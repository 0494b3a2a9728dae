/*
 * Puts the program's windows into a repeatable state for screenshots and drives them by clicking
 * their own controls. The clock and media folder are set through the program's globals, and the
 * exercise is played from inside its modal loop.
 */
#include "scene.h"

#include "program.h"
#include "exercise/clock.h"
#include "shell/controls.h"
#include "shell/widgets.h"
#include "ui_U_jouer1.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

void set_the_scene(const QString &program_folder)
{
    set_time_source([] { return QTime(16, 42, 7); });
    app_folder = QDir(program_folder).absolutePath() + "/";
}

void open_the_exercise(ProgramWindows &windows, const std::function<void()> &shown)
{
    TF_jouer1 &exercise = windows.exercise;
    for (const char *option : {"CheckBox1", "CheckBox2", "CheckBox3"})
        control_named<QCheckBox>(windows.menu, option)->setChecked(true);
    // Queued before the menu click below, which blocks until the exercise closes: the steps run in
    // the exercise's own event loop, while the locals captured by reference still exist.
    QTimer::singleShot(0, [&] {
        exercise.ui->Button1->click();
        const QString &note = windows.session.current_note;
        (note == "a" ? exercise.ui->A : note == "d" ? exercise.ui->D : exercise.ui->G)->click();
        exercise.ui->Button1->click();
        shown();
        exercise.done(TF_jouer1::mrAll);
    });
    // Modal: back once the exercise has closed.
    control_named<SpeedButton>(windows.menu, "SB_jouer1")->click();
}

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents();
}
