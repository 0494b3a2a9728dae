/*
 * Checks that the program finds its media beside its own executable, whatever the working
 * directory. Constructing the menu sets app_folder, which is then compared with the expected
 * folder. The last test starts this same binary through a link and has the child repeat the menu
 * test, passing it the folder to expect in TONAVELLE_EXPECTED_FOLDER.
 */
#include "U_une.h"
#include "media/assets.h"
#include "support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

TEST(StartUp, TheFolderOfTheProgramKeepsItsTrailingSeparator)
{
    EXPECT_EQ(folder_of("/usr/lib/tonavelle/tonavelle"), "/usr/lib/tonavelle/");
    EXPECT_EQ(folder_of("/tonavelle"), "/");
    EXPECT_EQ(asset_path("/opt/t/", "a2.wav"), "/opt/t/a2.wav");
}

TEST(StartUp, AppFolderComesFromTheRunningFileNotTheWorkingDirectory)
{
    // In the linked child, the parent's answer is used, so the child's own reading of its path is
    // not compared with itself.
    const QString expected = qEnvironmentVariableIsSet("TONAVELLE_EXPECTED_FOLDER")
                                 ? qEnvironmentVariable("TONAVELLE_EXPECTED_FOLDER")
                                 : QCoreApplication::applicationDirPath() + "/";
    MediaFolder elsewhere;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.folder()));
    TF_une menu;
    // The working directory belongs to the whole process, so later tests need it put back.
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
    // Google Test also exits with 0 when the filter matches nothing; this line shows that the test
    // really ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
