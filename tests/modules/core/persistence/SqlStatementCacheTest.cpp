#include "modules/core/persistence/SqlStatementCache.h"

#include "modules/core/persistence/SqlSavepoint.h"

#include "PersistenceTestSupport.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace persistence_test;

namespace {

const QString kInsert = QStringLiteral("INSERT INTO t (id, value) VALUES (?, ?)");

class SqlStatementCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cache"));
        m_db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(m_db.open());
        QSqlQuery query(m_db);
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, value)")));
    }

    void TearDown() override
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("cache"));
    }

    int rows() { return scalar(m_db, QStringLiteral("SELECT count(*) FROM t")).toInt(); }

    QSqlDatabase m_db;
};

struct RepeatCase
{
    const char *name;
    QString sql;
    QList<QVariant> first;
    QList<QVariant> second;
    int rows;                // after both runs
    QString warningPrefix;   // logged once per failing run, empty for none
};

void PrintTo(const RepeatCase &c, std::ostream *os)
{
    *os << c.name;
}

class RepeatTest : public SqlStatementCacheTest, public ::testing::WithParamInterface<RepeatCase>
{
};

// A statement run twice through one cache behaves as two separate runs: new
// values each time, and a failure reported each time it happens.
TEST_P(RepeatTest, EachRunStandsAlone)
{
    const RepeatCase &c = GetParam();
    SqlStatementCache statements(m_db);
    MessageCapture capture;
    const bool firstOk = statements.exec(c.sql, c.first);
    const bool secondOk = statements.exec(c.sql, c.second);
    EXPECT_EQ(rows(), c.rows);

    const QStringList warnings = capture.allWarnings();
    const int failures = int(!firstOk) + int(!secondOk);
    ASSERT_EQ(warnings.size(), failures) << warnings.join('\n').toStdString();
    for (const QString &warning : warnings) {
        EXPECT_TRUE(warning.startsWith(kConfigCategory + QStringLiteral(": ") + c.warningPrefix + QStringLiteral(" \"")))
            << warning.toStdString();
        EXPECT_TRUE(warning.endsWith(QStringLiteral("\" ") + quoted(c.sql))) << warning.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatTest,
    ::testing::Values(
        RepeatCase{"BothRun", kInsert, {1, QStringLiteral("one")}, {2, QStringLiteral("two")}, 2, {}},
        RepeatCase{"FailureDoesNotStick", kInsert, {QStringLiteral("not an integer key"), 1}, {2, 2}, 1,
                   QStringLiteral("exec failed:")},
        RepeatCase{"SameKeyTwice", kInsert, {1, 1}, {1, 2}, 1, QStringLiteral("exec failed:")},
        RepeatCase{"SyntaxErrorEachTime", QStringLiteral("INSRT INTO t (id, value) VALUES (?, ?)"), {1, 2}, {3, 4},
                   0, QStringLiteral("prepare failed:")}),
    [](const ::testing::TestParamInfo<RepeatCase> &info) { return std::string(info.param.name); });

// A null text must still reach the store as NULL on a reused statement, and
// the text bound the run before must not stay behind.
TEST_F(SqlStatementCacheTest, NullTextBindsNullOnReuse)
{
    SqlStatementCache statements(m_db);
    ASSERT_TRUE(statements.exec(kInsert, {1, QStringLiteral("one")}));
    ASSERT_TRUE(statements.exec(kInsert, {2, QString()}));
    EXPECT_EQ(scalar(m_db, QStringLiteral("SELECT typeof(value) FROM t WHERE id = 2")).toString(),
              QStringLiteral("null"));
    EXPECT_EQ(scalar(m_db, QStringLiteral("SELECT value FROM t WHERE id = 1")).toString(), QStringLiteral("one"));
}

// Statements kept in the cache must not hold the savepoint open: its rollback
// undoes their rows and ends the transaction it began.
TEST_F(SqlStatementCacheTest, KeptStatementsDoNotBlockTheRollback)
{
    SqlStatementCache statements(m_db);
    {
        SqlSavepoint savepoint(m_db);
        ASSERT_TRUE(savepoint.opened());
        ASSERT_TRUE(statements.exec(kInsert, {1, QStringLiteral("one")}));
        QSqlQuery *read = statements.prepared(QStringLiteral("SELECT value FROM t WHERE id = ?"));
        ASSERT_NE(read, nullptr);
        read->bindValue(0, 1);
        ASSERT_TRUE(read->exec() && read->next());
        read->finish();
    }
    EXPECT_EQ(rows(), 0);
    QSqlQuery begin(m_db);
    EXPECT_TRUE(begin.exec(QStringLiteral("BEGIN"))) << "a transaction was left open";
    begin.exec(QStringLiteral("ROLLBACK"));
}

// Readers treat a statement that does not prepare as "no rows" and log nothing.
TEST_F(SqlStatementCacheTest, PreparedIsQuietOnFailure)
{
    SqlStatementCache statements(m_db);
    MessageCapture capture;
    EXPECT_EQ(statements.prepared(QStringLiteral("SELECT FROM nowhere")), nullptr);
    EXPECT_TRUE(capture.allWarnings().isEmpty());
}

} // namespace
