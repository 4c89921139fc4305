// Checkpoints of a store's write-ahead log run on the checkpointer's thread,
// never inside a commit of the connection that wrote the pages.

#include "modules/core/persistence/StoreDatabase.h"
#include "modules/core/persistence/WalCheckpointer.h"

#include "PersistenceTestSupport.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

using namespace persistence_test;

namespace {

const QString kBasic = QStringLiteral(":/fixtures/basic");

// Pages of 4 KiB: one row of this size takes about twenty.
constexpr int kRowBytes = 80 * 1024;

class WalCheckpointerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    void TearDown() override
    {
        for (const QString &name : QSqlDatabase::connectionNames())
            StoreDatabase::close(name);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    static void writeRows(QSqlDatabase &db, int rows)
    {
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS blob (id INTEGER PRIMARY KEY, body BLOB)")));
        for (int i = 0; i < rows; ++i) {
            ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO blob(body) VALUES(?)")));
            query.addBindValue(QByteArray(kRowBytes, char('a' + i % 26)));
            ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        }
    }

    static qint64 fileSize(const QString &file) { return QFileInfo(file).size(); }

    static void waitForCheckpoints(const WalCheckpointer &checkpointer, std::uint64_t count)
    {
        while (checkpointer.completed() < count)
            QThread::msleep(1);
    }

    QTemporaryDir m_dir{scratchTemplate()};
};

TEST_F(WalCheckpointerTest, CommitsPastSQLitesOwnThresholdLeaveTheFileToTheCheckpointer)
{
    const QString file = path(QStringLiteral("store.db"));
    std::optional<QSqlDatabase> db = StoreDatabase::open(file, QStringLiteral("store"), kBasic, nullptr);
    ASSERT_TRUE(db);
    // The store's own checkpointer stays out of the way: its threshold is
    // SQLite's, and this one's is out of reach.
    WalCheckpointer checkpointer(QFileInfo(file).canonicalFilePath(), 1 << 30);
    ASSERT_TRUE(checkpointer.attach(*db));

    const qint64 before = fileSize(file);
    // Well over SQLite's default of 1000 pages, in commits of one row each.
    writeRows(*db, 80);
    EXPECT_EQ(fileSize(file), before) << "a commit copied pages into the file itself";
    EXPECT_GT(fileSize(file + QStringLiteral("-wal")), 80 * kRowBytes);

    checkpointer.request();
    waitForCheckpoints(checkpointer, 1);
    EXPECT_GT(fileSize(file), before + 80 * kRowBytes);

    WalCheckpointer::detach(*db);
}

TEST_F(WalCheckpointerTest, CrossingTheThresholdWakesTheCheckpointer)
{
    const QString file = path(QStringLiteral("store.db"));
    std::optional<QSqlDatabase> db = StoreDatabase::open(file, QStringLiteral("store"), kBasic, nullptr);
    ASSERT_TRUE(db);
    WalCheckpointer checkpointer(QFileInfo(file).canonicalFilePath(), 60);
    ASSERT_TRUE(checkpointer.attach(*db));

    writeRows(*db, 2);
    EXPECT_EQ(checkpointer.completed(), 0u) << "under the threshold";
    writeRows(*db, 2);
    waitForCheckpoints(checkpointer, 1);

    WalCheckpointer::detach(*db);
}

// Closing while a checkpoint may be running joins it before the final
// checkpoint, and every committed row survives the reopen.
TEST_F(WalCheckpointerTest, CloseRightAfterLargeCommitsKeepsEveryRow)
{
    const QString file = path(QStringLiteral("store.db"));
    for (int round = 0; round < 5; ++round) {
        std::optional<QSqlDatabase> db = StoreDatabase::open(file, QStringLiteral("store"), kBasic, nullptr);
        ASSERT_TRUE(db);
        writeRows(*db, 60);
        db.reset();
        StoreDatabase::close(QStringLiteral("store"));
        EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("-wal")) && fileSize(file + QStringLiteral("-wal")) > 0);
    }
    std::optional<QSqlDatabase> db = StoreDatabase::open(file, QStringLiteral("store"), kBasic, nullptr);
    ASSERT_TRUE(db);
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM blob")).toInt(), 5 * 60);
}

} // namespace
