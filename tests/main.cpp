#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <optional>

// A child process some tests start: the program ended by a signal (shutdown_test.cpp).
int run_signal_child(const QByteArray &which);

int main(int argc, char **argv)
{
    // ctest discovers the tests by running this binary outside the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    std::optional<QTemporaryDir> runtime_dir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime_dir.emplace().isValid()) {
        QFile::setPermissions(runtime_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime_dir->path().toLocal8Bit());
    }
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("TONAVELLE_SIGNAL_CHILD"))
        return run_signal_child(qgetenv("TONAVELLE_SIGNAL_CHILD"));
    // A test closes the menu many times; the test binary goes on.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
