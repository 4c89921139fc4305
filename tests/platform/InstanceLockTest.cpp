#include "platform/InstanceLock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <ostream>

namespace {

using Result = InstanceLock::Result;

QString scratchTemplate()
{
    const QString root = qEnvironmentVariable("HVX_TEST_TMP");
    return (root.isEmpty() ? QDir::tempPath() : root) + QStringLiteral("/instance-lock-XXXXXX");
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The lines a lock of this process writes: process id, program, host name,
// machine id and boot id.
QList<QByteArray> ownLockLines(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("probe.lock"));
    QLockFile probe(path);
    EXPECT_TRUE(probe.tryLock(0));
    QList<QByteArray> lines = readAll(path).split('\n');
    probe.unlock();
    EXPECT_GE(lines.size(), 5);
    return lines;
}

// The id of a process that has ended (and been reaped).
QByteArray endedProcessId()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    EXPECT_TRUE(process.waitForStarted(-1));
    const qint64 pid = process.processId();
    process.waitForFinished(-1);
    return QByteArray::number(pid);
}

struct Situation
{
    const char *name;
    // Prepares the folder (and whatever holds the lock) before take().
    std::function<void(const QString &folder, const QString &lockPath)> arrange;
    Result expected;

    friend void PrintTo(const Situation &situation, std::ostream *os) { *os << situation.name; }
};

class InstanceLockSituations : public ::testing::TestWithParam<Situation>
{
};

// Holders that must be respected live as long as the test case.
std::unique_ptr<QLockFile> s_holder;
int s_heldFd = -1;

void releaseHolders()
{
    s_holder.reset();
    if (s_heldFd >= 0)
        ::close(s_heldFd);
    s_heldFd = -1;
}

TEST_P(InstanceLockSituations, TakesOnlyAFolderNoLiveConsoleHolds)
{
    QTemporaryDir dir(scratchTemplate());
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    const QString lockPath = QDir(folder).filePath(QLatin1String(InstanceLock::kFileName));
    GetParam().arrange(folder, lockPath);
    const QByteArray before = readAll(lockPath);
    const QDateTime beforeTime = QFileInfo(lockPath).lastModified();

    InstanceLock lock(folder);
    EXPECT_EQ(lock.filePath(), lockPath);
    const Result result = lock.take(std::chrono::milliseconds(0));
    EXPECT_EQ(result, GetParam().expected);

    if (result == Result::Taken) {
        EXPECT_TRUE(lock.isHeld());
        EXPECT_EQ(readAll(lockPath).split('\n').value(0), QByteArray::number(QCoreApplication::applicationPid()));
        lock.release();
        EXPECT_FALSE(lock.isHeld());
        EXPECT_FALSE(QFile::exists(lockPath)) << "a released lock leaves nothing behind";
    } else {
        EXPECT_FALSE(lock.isHeld());
        EXPECT_EQ(readAll(lockPath), before) << "a refused take leaves the lock as it was";
        EXPECT_EQ(QFileInfo(lockPath).lastModified(), beforeTime);
    }
    releaseHolders();
}

INSTANTIATE_TEST_SUITE_P(
    Situations, InstanceLockSituations,
    ::testing::Values(
        Situation{"free", [](const QString &, const QString &) {}, Result::Taken},
        Situation{"heldByALiveConsole",
                  [](const QString &, const QString &lockPath) {
                      s_holder = std::make_unique<QLockFile>(lockPath);
                      ASSERT_TRUE(s_holder->tryLock(0));
                  },
                  Result::InUse},
        // A live owner an hour after it took the lock, where its native lock
        // is not seen (a network folder): still its folder, whatever the age.
        Situation{"heldForAnHourByALiveOwner",
                  [](const QString &folder, const QString &lockPath) {
                      writeAll(lockPath, ownLockLines(folder).join('\n'));
                      QFile file(lockPath);
                      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                      ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                                   QFileDevice::FileModificationTime));
                  },
                  Result::InUse},
        Situation{"ownerKilled",
                  [](const QString &folder, const QString &lockPath) {
                      QList<QByteArray> lines = ownLockLines(folder);
                      lines[0] = endedProcessId();
                      writeAll(lockPath, lines.join('\n'));
                  },
                  Result::Taken},
        Situation{"ownerOnAnotherHost",
                  [](const QString &folder, const QString &lockPath) {
                      QList<QByteArray> lines = ownLockLines(folder);
                      lines[0] = endedProcessId();
                      lines[2] = "elsewhere";
                      lines[3] = "0123456789abcdef0123456789abcdef";
                      writeAll(lockPath, lines.join('\n'));
                  },
                  Result::InUse},
        // The same process id again after a reboot is another process.
        Situation{"ownerFromAnEarlierBoot",
                  [](const QString &folder, const QString &lockPath) {
                      QList<QByteArray> lines = ownLockLines(folder);
                      lines[4] = "00000000-0000-0000-0000-000000000000";
                      writeAll(lockPath, lines.join('\n'));
                  },
                  Result::Taken},
        Situation{"emptyFileNobodyHolds",
                  [](const QString &, const QString &lockPath) { writeAll(lockPath, QByteArray()); },
                  Result::Taken},
        Situation{"emptyFileALiveProcessHoldsLocked",
                  [](const QString &, const QString &lockPath) {
                      s_heldFd = ::open(QFile::encodeName(lockPath).constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
                      ASSERT_GE(s_heldFd, 0);
                      ASSERT_EQ(::flock(s_heldFd, LOCK_EX | LOCK_NB), 0);
                  },
                  Result::InUse},
        Situation{"folderMissing",
                  [](const QString &folder, const QString &) { ASSERT_TRUE(QDir(folder).removeRecursively()); },
                  Result::Failed}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(InstanceLock, DestroyingTheHolderFreesTheFolderForTheNext)
{
    QTemporaryDir dir(scratchTemplate());
    ASSERT_TRUE(dir.isValid());
    {
        InstanceLock first(dir.path());
        ASSERT_EQ(first.take(), Result::Taken);
        InstanceLock second(dir.path());
        EXPECT_EQ(second.take(std::chrono::milliseconds(0)), Result::InUse);
    }
    InstanceLock next(dir.path());
    EXPECT_EQ(next.take(std::chrono::milliseconds(0)), Result::Taken);
}

} // namespace
