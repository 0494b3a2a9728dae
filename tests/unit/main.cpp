#include "support.h"

#include <gtest/gtest.h>

#include <QApplication>

// A child process some tests start: the program ended by a signal (shutdown_test.cpp).
int run_signal_child(const QByteArray &which);

int main(int argc, char **argv)
{
    // ctest discovers the tests by running this binary outside the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    RuntimeFolder runtime_folder;
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("TONAVELLE_SIGNAL_CHILD"))
        return run_signal_child(qgetenv("TONAVELLE_SIGNAL_CHILD"));
    // A test closes the menu many times; the test binary goes on.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
