// The program's ending when the system asks: a signal while a note plays.
#include "shell/controls.h"
#include "program.h"
#include "shell/termination.h"
#include "support.h"
#include "ui_U_jouer1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>

// The child process the test below starts (tests/main.cpp runs it in place of
// the tests): the program's windows, an exercise open, a note playing, and then
// the signal.
int run_signal_child(const QByteArray &which)
{
    TerminationSignals termination;
    {
        ProgramWindows windows;
        app_folder = TONAVELLE_MEDIA_DIR "/";
        windows.menu.show();
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(50, [&] {
                windows.exercise.ui->Button1->click();
                std::printf("playing: %d\n", windows.exercise.ui->MediaPlayer2->is_playing());
                std::fflush(stdout);
                ::raise(which == "INT" ? SIGINT : SIGTERM);
            });
            control_named<SpeedButton>(windows.menu, "SpeedButton2")->click(); // the exercise, modal, until the signal
            std::printf("exercise left\n");
        });
        QApplication::exec();
    }
    std::printf("windows closed\n");
    std::fflush(stdout);
    termination.end_by_signal();
    std::printf("still running after the signal\n");
    return 1;
}

TEST(Shutdown, ASignalEndsTheProgramCleanly)
{
    for (const char *which : {"TERM", "INT"}) {
        SCOPED_TRACE(which);
        QProcess child;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TONAVELLE_SIGNAL_CHILD", which);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(child.waitForFinished(30000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), std::string(which) == "INT" ? SIGINT : SIGTERM);
        EXPECT_TRUE(output.contains("playing: 1")) << output.toStdString();
        EXPECT_TRUE(output.contains("exercise left\n")) << output.toStdString();
        EXPECT_TRUE(output.contains("windows closed")) << output.toStdString();
    }
}
