#include "U_une.h"
#include "shell/assets.h"
#include "support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

TEST(StartUp, TheFolderOfTheProgramKeepsItsTrailingSeparator)
{
    EXPECT_EQ(folder_of("/usr/lib/tonavelle/tonavelle"), "/usr/lib/tonavelle/");
    EXPECT_EQ(folder_of("/tonavelle"), "/");
    EXPECT_EQ(asset_path("/opt/t/", "a2.wav"), "/opt/t/a2.wav");
}

TEST(StartUp, AppFolderComesFromTheRunningFileNotTheWorkingDirectory)
{
    const QString expected = qEnvironmentVariableIsSet("TONAVELLE_EXPECTED_FOLDER")
                                 ? qEnvironmentVariable("TONAVELLE_EXPECTED_FOLDER")
                                 : QCoreApplication::applicationDirPath() + "/";
    MediaFolder elsewhere;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.folder()));
    ExerciseSession session;
    TF_une menu(session);
    QDir::setCurrent(before);
    EXPECT_EQ(app_folder, expected);
}

TEST(StartUp, AppFolderIsTheRealFolderWhenStartedThroughALink)
{
    if (qEnvironmentVariableIsSet("TONAVELLE_EXPECTED_FOLDER"))
        GTEST_SKIP() << "already the linked run";
    MediaFolder links;
    const QString link = links.path("tonavelle-link");
    ASSERT_TRUE(QFile::link(QCoreApplication::applicationFilePath(), link));
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TONAVELLE_EXPECTED_FOLDER", QCoreApplication::applicationDirPath() + "/");
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(links.folder());
    child.start(link, {"--gtest_filter=StartUp.AppFolderComesFromTheRunningFileNotTheWorkingDirectory"});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

namespace {

// Every file under a folder with its size and time of change, to tell that
// nothing was written there.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const qint64 changed = info.lastModified().toMSecsSinceEpoch();
        entries << QString("%1 %2 %3").arg(info.filePath()).arg(info.size()).arg(changed);
    }
    entries.sort();
    return entries;
}

} // namespace

// The installed program as a user starts it: from a folder it may not list or
// write, with one recording missing, as a user without rights of its own. It
// starts, runs until the system ends it, and writes nothing anywhere.
TEST(StartUp, AReadOnlyUnlistableFolderMissingAFileStartsAndNothingIsWritten)
{
    // As root, the program runs as nobody, so that the folder's modes hold for
    // it; where nobody cannot run programs at all (a root folder closed to
    // others, as in some chroots), it runs as root, and what it writes is
    // still seen.
    const uid_t nobody = 65534;
    const QStringList as_nobody = {"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    const bool as_root = ::geteuid() == 0;
    const bool drop_rights = as_root && QProcess::execute("setpriv", as_nobody + QStringList{"/bin/true"}) == 0;
    if (as_root && !drop_rights)
        std::printf("nobody cannot run programs here: the program runs as root\n");
    MediaFolder program, home;
    const QDir bin(TONAVELLE_MEDIA_DIR);
    for (const QString &name : bin.entryList(QDir::Files)) {
        if (name == "a2.wav")
            continue;
        ASSERT_TRUE(QFile::copy(bin.filePath(name), program.path(name)));
        const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadOther;
        QFile::setPermissions(program.path(name),
                              name == "tonavelle" ? readable | QFile::ExeOwner | QFile::ExeOther : readable);
    }
    // Enter and open by name only: no listing, no writing.
    ASSERT_EQ(::chmod(QFile::encodeName(program.folder()), 0511), 0);
    const QString runtime = home.path("run");
    ASSERT_TRUE(QDir().mkdir(runtime));
    if (drop_rights) {
        ASSERT_EQ(::chown(QFile::encodeName(home.folder()), nobody, nobody), 0);
        ASSERT_EQ(::chown(QFile::encodeName(runtime), nobody, nobody), 0);
    }
    ::chmod(QFile::encodeName(runtime), 0700);
    const QStringList program_before = snapshot(program.folder());
    const QStringList home_before = snapshot(home.folder());

    QProcess child;
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/bin:/bin");
    environment.insert("HOME", home.folder());
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("SDL_AUDIODRIVER", "dummy");
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(home.folder());
    const QString binary = program.path("tonavelle");
    if (drop_rights)
        child.start("setpriv", as_nobody + QStringList{binary});
    else
        child.start(binary, {});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_FALSE(child.waitForFinished(3000)) << "ended early: " << child.readAllStandardError().toStdString();
    child.terminate(); // SIGTERM to the program alone
    ASSERT_TRUE(child.waitForFinished(30000));
    const std::string errors = child.readAllStandardError().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << errors;
    EXPECT_EQ(child.exitCode(), SIGTERM) << errors;

    ::chmod(QFile::encodeName(program.folder()), 0700);
    EXPECT_EQ(snapshot(program.folder()).join('\n').toStdString(), program_before.join('\n').toStdString());
    EXPECT_EQ(snapshot(home.folder()).join('\n').toStdString(), home_before.join('\n').toStdString());
}

// Started where no desktop runs (a console, ssh without X forwarding): one
// line says what is missing, and the program ends with status 1, not an abort.
TEST(StartUp, WithNoDisplayItSaysSoInOneLineAndEnds)
{
    MediaFolder home;
    QProcess child;
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/bin:/bin");
    environment.insert("HOME", home.folder());
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(TONAVELLE_MEDIA_DIR "/tonavelle"), {});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(child.exitCode(), 1) << errors.toStdString();
    EXPECT_EQ(errors.count(QLatin1Char('\n')), 1) << errors.toStdString();
    for (const char *named : {"DISPLAY", "WAYLAND_DISPLAY", "session de bureau"})
        EXPECT_TRUE(errors.contains(QLatin1String(named))) << errors.toStdString();
}
