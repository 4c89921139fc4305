#include "modules/core/persistence/StoreDatabase.h"
#include "modules/storebootstrap/StoreBootstrap.h"

#include "StoreBootstrapTestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace bootstrap_test;
using namespace std::chrono_literals;

namespace {

// Whether someone else holds the file's write lock right now: a connection of
// our own that does not wait fails to take it.
bool lockedByOther(const QString &file)
{
    const QString name = QStringLiteral("bootstrap_test_probe");
    bool locked = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
            if (query.exec(QStringLiteral("BEGIN IMMEDIATE")))
                query.exec(QStringLiteral("ROLLBACK"));
            else
                locked = query.lastError().nativeErrorCode() == QLatin1String("5");
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return locked;
}

// Another process in a write transaction on a store file: the sqlite3 shell,
// fed line by line.
class LockHolder
{
public:
    explicit LockHolder(const QString &file)
        : m_file(file)
    {
    }

    ~LockHolder() { release(); }

    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;

    // Begins the transaction with one write in it, and returns once the lock
    // is seen from outside.
    void hold(const QString &write)
    {
        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        ASSERT_FALSE(shell.isEmpty()) << "the sqlite3 shell is needed (scripts/setup installs it)";
        m_process.start(shell, {QStringLiteral("-batch"), m_file});
        ASSERT_TRUE(m_process.waitForStarted(30000)) << m_process.errorString().toStdString();
        // The probe below takes the lock for a moment itself: the shell waits
        // for it rather than failing, and stops at any error, so that a lock
        // seen from outside is always the shell's transaction.
        send(".timeout 30000\n.bail on\nBEGIN IMMEDIATE;\n" + write.toUtf8() + "\n");
        ASSERT_TRUE(QTest::qWaitFor([this] { return lockedByOther(m_file); }, 30000))
            << "the shell did not take the lock: " << m_process.readAllStandardError().toStdString();
    }

    void send(const QByteArray &lines)
    {
        m_process.write(lines);
        m_process.waitForBytesWritten(30000);
    }

    void release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        send("ROLLBACK;\n.quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_process.waitForFinished(30000);
    }

private:
    QString m_file;
    QProcess m_process;
};

class StoreLockTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    void TearDown() override
    {
        StoreDatabase::close(kArena);
        StoreDatabase::close(kDirector);
    }

    QString folder() const { return m_dir.filePath(QStringLiteral("data")); }
    QString file(const QString &name) const { return QDir(folder()).filePath(name); }

    BootstrapResult open(std::chrono::milliseconds lockWait, SeedDefaults seed = SeedDefaults::Yes)
    {
        return StoreBootstrap::openOrCreate(folder(), kArena, kDirector, seed, lockWait);
    }

    // An existing folder whose next start needs a store's write lock again.
    void makeStore(SeedDefaults seed, const QString &fileName, const QString &reopenImport)
    {
        {
            BootstrapResult first = open(5000ms, seed);
            ASSERT_TRUE(first.ok) << first.error.toStdString();
            StoreBootstrap::close(first);
        }
        writeStore(file(fileName), {reopenImport});
    }

    QTemporaryDir m_dir{scratchTemplate()};
};

struct LockCase
{
    const char *name;
    QString file;
    // Makes that store's one-time import pending again.
    QString reopenImport;
    // A harmless write inside the other process's transaction.
    QString write;
    // How the import's flag reads once it is settled.
    QString settledSql;
    QString settled;
    // Longer than one busy step, a wait tries the lock more than once.
    std::chrono::milliseconds wait;
};

void PrintTo(const LockCase &c, std::ostream *os)
{
    *os << c.name;
}

class LockedStoreTest : public StoreLockTest, public ::testing::WithParamInterface<LockCase>
{
};

TEST_P(LockedStoreTest, GivesUpAfterTheWaitAndClosesBothStores)
{
    const LockCase &c = GetParam();
    makeStore(SeedDefaults::Yes, c.file, c.reopenImport);

    LockHolder other(file(c.file));
    other.hold(c.write);
    if (::testing::Test::HasFatalFailure())
        return;

    LogRecorder log;
    BootstrapResult result = open(c.wait);

    const QString waitMs = QString::number(c.wait.count());
    const QString error = QStringLiteral("%1 stayed locked by another process for %2 ms").arg(c.file, waitMs);
    EXPECT_TRUE(result.locked);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, error);
    EXPECT_FALSE(result.stores.arena.isValid());
    EXPECT_FALSE(result.stores.director.isValid());
    EXPECT_FALSE(QSqlDatabase::contains(kArena));
    EXPECT_FALSE(QSqlDatabase::contains(kDirector));
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList{QStringLiteral("store bootstrap failed: ") + quoted(error)});
    EXPECT_EQ(log.texts(QtInfoMsg).count(
                  QStringLiteral("waiting for another process holding %1 to release its write lock (up to %2 ms)")
                      .arg(quoted(c.file), waitMs)),
              1);
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("waiting for another process")), 1);
    // Qt complains here when a handle outlived the close.
    EXPECT_EQ(log.otherWarnings(), QStringList());

    // Once the other process is gone, the next start settles the import.
    other.release();
    BootstrapResult next = open(5000ms);
    ASSERT_TRUE(next.ok) << next.error.toStdString();
    const QSqlDatabase &db = c.file == QLatin1String("arena.db") ? next.stores.arena : next.stores.director;
    EXPECT_EQ(rows(db, c.settledSql), QStringList{c.settled});
    StoreBootstrap::close(next);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, LockedStoreTest,
    ::testing::Values(
        LockCase{"arena", QStringLiteral("arena.db"),
                 QStringLiteral("UPDATE arena_settings SET legacy_imported = 0"),
                 QStringLiteral("UPDATE arena_settings SET id = id;"),
                 QStringLiteral("SELECT legacy_imported FROM arena_settings"), QStringLiteral("1"), 300ms},
        LockCase{"director", QStringLiteral("director.db"),
                 QStringLiteral("DELETE FROM setting WHERE key = 'legacyImported'"),
                 QStringLiteral("UPDATE setting SET value = value;"),
                 QStringLiteral("SELECT value FROM setting WHERE key = 'legacyImported'"), QStringLiteral("1"), 1200ms}),
    [](const ::testing::TestParamInfo<LockCase> &info) { return std::string(info.param.name); });

// The other process finishes the import while this one waits for the lock:
// this one must not do it again, and goes on as if it had been done here.
TEST_F(StoreLockTest, ImportFinishedByTheOtherProcessIsNotRepeated)
{
    makeStore(SeedDefaults::No, QStringLiteral("arena.db"),
              QStringLiteral("UPDATE arena_settings SET legacy_imported = 0"));

    LockHolder other(file(QStringLiteral("arena.db")));
    other.hold(QStringLiteral("UPDATE arena_settings SET legacy_imported = 1;"));
    if (::testing::Test::HasFatalFailure())
        return;

    // The commit goes out only once this process is known to be waiting.
    LogRecorder log([&other](QtMsgType type, const QString &text) {
        if (type == QtInfoMsg && text.startsWith(QLatin1String("waiting for another process")))
            other.send("COMMIT;\n");
    });
    BootstrapResult result = open(60000ms);

    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_FALSE(result.locked);
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("legacy_imported already set by another process")), 1);
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("legacy import")), 0);
    EXPECT_EQ(log.texts(QtWarningMsg), QStringList());
    EXPECT_EQ(rows(result.stores.arena, QStringLiteral("SELECT legacy_imported FROM arena_settings")),
              QStringList{QStringLiteral("1")});
    // Settled, so the content defaults follow.
    EXPECT_EQ(rows(result.stores.arena,
                   QStringLiteral("SELECT (SELECT count(*) FROM hot_button_grid), (SELECT count(*) FROM bus)")),
              QStringList{QStringLiteral("1|2")});
    StoreBootstrap::close(result);
}

} // namespace
