// The console with its real main window on a virtual display: a termination
// signal quits at once, without the window's quit question, and only after
// the whole teardown has closed the stores and freed the data folder.

#include "tests/support/HarnessReports.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(QuitConsole, TerminationSignalQuitsWithoutTheQuestion)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString data = QDir(root.path()).filePath(QStringLiteral("Quit"));
    ASSERT_TRUE(QDir().mkpath(data));

    QProcess process;
    process.start(qEnvironmentVariable("HVX_BUILD_DIR") + QStringLiteral("/tests/entry_harness"),
                  {QStringLiteral("--data-dir"), data});
    ASSERT_TRUE(process.waitForStarted(-1));
    process.waitForFinished(-1);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    const QStringList lines = testsupport::harnessReports(err);

    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << qPrintable(err);
    EXPECT_EQ(process.exitCode(), 0) << qPrintable(err);
    EXPECT_TRUE(lines.contains(QStringLiteral("main window drew a frame"))) << qPrintable(err);
    EXPECT_TRUE(lines.contains(QStringLiteral("quit question not shown"))) << qPrintable(err);
    EXPECT_TRUE(lines.contains(QStringLiteral("after teardown the data folder is free and the stores closed")))
        << qPrintable(err);
    EXPECT_EQ(lines.value(lines.size() - 1), QStringLiteral("exit 0")) << qPrintable(err);
}
