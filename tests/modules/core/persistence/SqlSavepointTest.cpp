#include "modules/core/persistence/SqlSavepoint.h"

#include "PersistenceTestSupport.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <thread>

using namespace persistence_test;

namespace {

// A file store with a writer connection and a reader that sees only what was
// committed.
class SqlSavepointTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString file = m_dir.filePath(QStringLiteral("store.db"));
        m_db = connect(QStringLiteral("writer"), file);
        m_reader = connect(QStringLiteral("reader"), file);
        ASSERT_TRUE(m_db.isOpen() && m_reader.isOpen());
        ASSERT_TRUE(exec(QStringLiteral("PRAGMA journal_mode = WAL")));
        ASSERT_TRUE(exec(QStringLiteral("PRAGMA foreign_keys = ON")));
        ASSERT_TRUE(exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY)")));
    }

    void TearDown() override
    {
        for (QSqlDatabase *db : {&m_db, &m_reader}) {
            const QString name = db->connectionName();
            db->close();
            *db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
    }

    static QSqlDatabase connect(const QString &name, const QString &file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.open();
        return db;
    }

    bool exec(const QString &sql)
    {
        QSqlQuery query(m_db);
        return query.exec(sql);
    }

    bool insert(int id) { return exec(QStringLiteral("INSERT INTO t (id) VALUES (%1)").arg(id)); }

    static QList<int> ids(const QSqlDatabase &db)
    {
        QSqlQuery query(db);
        query.exec(QStringLiteral("SELECT id FROM t ORDER BY id"));
        QList<int> result;
        while (query.next())
            result << query.value(0).toInt();
        return result;
    }

    // True when the writer is outside any transaction.
    bool idle()
    {
        if (!m_db.transaction())
            return false;
        m_db.rollback();
        return true;
    }

    QTemporaryDir m_dir{scratchTemplate()};
    QSqlDatabase m_db;
    QSqlDatabase m_reader;
};

TEST_F(SqlSavepointTest, CommitPublishesTheStatements)
{
    {
        SqlSavepoint savepoint(m_db);
        ASSERT_TRUE(savepoint.opened());
        ASSERT_TRUE(insert(1));
        EXPECT_TRUE(ids(m_reader).isEmpty()) << "visible before the release";
        EXPECT_TRUE(savepoint.commit());
    }
    EXPECT_EQ(ids(m_reader), QList<int>{1});
    EXPECT_TRUE(idle());
}

TEST_F(SqlSavepointTest, DestructionWithoutCommitRollsBackAndEndsTheTransaction)
{
    {
        SqlSavepoint savepoint(m_db);
        ASSERT_TRUE(savepoint.opened());
        ASSERT_TRUE(insert(1));
    }
    EXPECT_TRUE(ids(m_db).isEmpty());
    EXPECT_TRUE(idle());
}

TEST_F(SqlSavepointTest, SecondCommitFailsAndReleasesNothing)
{
    SqlSavepoint savepoint(m_db);
    ASSERT_TRUE(insert(1));
    EXPECT_TRUE(savepoint.commit());

    // A savepoint of the same name, opened behind the helper's back, shows
    // whether the second commit executed another RELEASE.
    ASSERT_TRUE(exec(QStringLiteral("SAVEPOINT ") + savepoint.name()));
    ASSERT_TRUE(insert(2));
    EXPECT_FALSE(savepoint.commit());
    EXPECT_TRUE(exec(QStringLiteral("ROLLBACK TO ") + savepoint.name()));
    EXPECT_TRUE(exec(QStringLiteral("RELEASE ") + savepoint.name()));
    EXPECT_EQ(ids(m_reader), QList<int>{1});
}

TEST_F(SqlSavepointTest, InnerRollbackKeepsTheOuterWork)
{
    {
        SqlSavepoint outer(m_db);
        ASSERT_TRUE(insert(1));
        {
            SqlSavepoint inner(m_db);
            ASSERT_TRUE(inner.opened());
            EXPECT_NE(inner.name(), outer.name());
            ASSERT_TRUE(insert(2));
        }
        ASSERT_TRUE(insert(3));
        EXPECT_TRUE(outer.commit());
    }
    EXPECT_EQ(ids(m_reader), (QList<int>{1, 3}));
    EXPECT_TRUE(idle());
}

TEST_F(SqlSavepointTest, InnerCommitIsUndoneByTheOuterRollback)
{
    {
        SqlSavepoint outer(m_db);
        ASSERT_TRUE(insert(1));
        {
            SqlSavepoint inner(m_db);
            ASSERT_TRUE(insert(2));
            EXPECT_TRUE(inner.commit());
        }
    }
    EXPECT_TRUE(ids(m_db).isEmpty());
    EXPECT_TRUE(idle());
}

TEST_F(SqlSavepointTest, FailedReleaseLeavesItUncommittedAndRollsBack)
{
    ASSERT_TRUE(exec(QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY)")));
    ASSERT_TRUE(exec(QStringLiteral("CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER "
                                    "REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)")));
    {
        SqlSavepoint savepoint(m_db);
        ASSERT_TRUE(insert(1));
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO child (id, parent_id) VALUES (1, 99)")));
        // The deferred key is checked at the outermost release, which fails.
        EXPECT_FALSE(savepoint.commit());
    }
    EXPECT_TRUE(ids(m_db).isEmpty());
    EXPECT_TRUE(idle());
}

TEST_F(SqlSavepointTest, SavepointThatDidNotOpenExecutesNothing)
{
    m_db.close();
    {
        MessageCapture quiet; // Qt's own "database not open" warnings
        SqlSavepoint savepoint(m_db);
        EXPECT_FALSE(savepoint.opened());
        EXPECT_FALSE(savepoint.commit());

        // A savepoint of the same name shows whether the destructor rolls
        // back or releases anything.
        ASSERT_TRUE(m_db.open());
        ASSERT_TRUE(exec(QStringLiteral("SAVEPOINT ") + savepoint.name()));
        ASSERT_TRUE(insert(5));
    }
    EXPECT_EQ(ids(m_db), QList<int>{5});
    EXPECT_FALSE(idle()) << "the savepoint opened by hand was released";
    EXPECT_TRUE(exec(QStringLiteral("ROLLBACK")));
}

TEST(SqlSavepointNames, DifferAcrossThreads)
{
    constexpr int kPerThread = 200;
    QStringList names[2];
    auto work = [](int index, QStringList *out) {
        const QString connection = QStringLiteral("names-%1").arg(index);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(QStringLiteral(":memory:"));
            db.open();
            for (int i = 0; i < kPerThread; ++i) {
                SqlSavepoint savepoint(db);
                *out << savepoint.name();
                savepoint.commit();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    };
    std::thread first(work, 0, &names[0]);
    std::thread second(work, 1, &names[1]);
    first.join();
    second.join();

    const QStringList all = names[0] + names[1];
    const QSet<QString> distinct(all.cbegin(), all.cend());
    EXPECT_EQ(distinct.size(), 2 * kPerThread);
    const QRegularExpression shape(QStringLiteral("^sp_\\d+$"));
    for (const QString &name : all)
        EXPECT_TRUE(shape.match(name).hasMatch()) << name.toStdString();
}

} // namespace
