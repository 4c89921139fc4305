// The console on a virtual display with its picture side: the video engine,
// the canvas content and the render switchboard live on the show thread, the
// Video step leaves once with every singleton set, and a termination signal
// while a clip is on a canvas ends the console cleanly, its open picture
// spans reported as released before the hot-button core goes.

#include "tests/support/HarnessReports.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(VideoConsole, PicturesRunOnTheShowThreadAndEndCleanlyOnATerminationSignal)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString data = QDir(root.path()).filePath(QStringLiteral("Video"));
    ASSERT_TRUE(QDir().mkpath(data));

    QProcess process;
    process.start(qEnvironmentVariable("HVX_BUILD_DIR") + QStringLiteral("/tests/video_console_harness"),
                  {QStringLiteral("--data-dir"), data});
    ASSERT_TRUE(process.waitForStarted(-1));
    process.waitForFinished(-1);
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    const QStringList lines = testsupport::harnessReports(err);
    const std::string all = (out + err).toStdString();

    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << all;
    EXPECT_EQ(process.exitCode(), 0) << all;
    EXPECT_EQ(lines.filter(QStringLiteral("videoInitialized")),
              QStringList{QStringLiteral("videoInitialized 1, singletons all set")})
        << all;
    for (const char *object : {"video engine", "canvas content", "switchboard", "show"})
        EXPECT_TRUE(lines.contains(QStringLiteral("thread %1 show").arg(QLatin1String(object)))) << object << all;

    // The clip was on the canvas when the signal came: its open span is
    // closed as released (kind 6) and reaches proof of play while the
    // hot-button core still exists.
    ASSERT_TRUE(lines.contains(QStringLiteral("pictures presented"))) << all;
    const qsizetype gone = lines.indexOf(QStringLiteral("hot-button core gone"));
    ASSERT_GE(gone, 0) << all;
    const qsizetype released = lines.indexOf(QStringLiteral("picture span kind 6"));
    ASSERT_GE(released, 0) << all;
    EXPECT_LT(released, gone) << all;

    for (const char *warning : {"Destroyed while thread", "different thread", "another thread", "QObject::killTimer",
                                "QObject::startTimer", "QSocketNotifier", "Cannot install element"})
        EXPECT_FALSE((out + err).contains(QLatin1String(warning))) << warning << all;
    EXPECT_EQ(lines.value(lines.size() - 1), QStringLiteral("exit 0")) << all;
}
