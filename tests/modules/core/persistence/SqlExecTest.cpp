#include "modules/core/persistence/SqlExec.h"

#include "PersistenceTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace persistence_test;

namespace {

class SqlExecTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("exec"));
        m_db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(m_db.open());
        QSqlQuery query(m_db);
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, value)")));
    }

    void TearDown() override
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("exec"));
    }

    int rows() { return scalar(m_db, QStringLiteral("SELECT count(*) FROM t")).toInt(); }

    QSqlDatabase m_db;
};

const QString kInsert = QStringLiteral("INSERT INTO t (id, value) VALUES (?, ?)");

struct ExecCase
{
    const char *name;
    QString sql;
    QList<QVariant> values;
    bool ok;
    QString warningPrefix; // the one expected warning, empty for none
};

void PrintTo(const ExecCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExecBoundTest : public SqlExecTest, public ::testing::WithParamInterface<ExecCase>
{
};

TEST_P(ExecBoundTest, RunsOrReportsOnce)
{
    const ExecCase &c = GetParam();
    MessageCapture capture;
    EXPECT_EQ(execBound(m_db, c.sql, c.values), c.ok);
    EXPECT_EQ(rows(), c.ok ? 1 : 0);

    const QStringList warnings = capture.allWarnings();
    if (c.warningPrefix.isEmpty()) {
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
        return;
    }
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    const QString &warning = warnings.first();
    // "<literal> "<error text>" "<sql>"", on the store category.
    EXPECT_TRUE(warning.startsWith(kConfigCategory + QStringLiteral(": ") + c.warningPrefix + QStringLiteral(" \"")))
        << warning.toStdString();
    EXPECT_TRUE(warning.endsWith(QStringLiteral("\" ") + quoted(c.sql))) << warning.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecBoundTest,
    ::testing::Values(
        ExecCase{"BoundValues", kInsert, {1, QStringLiteral("one")}, true, {}},
        ExecCase{"NoValuesNoPlaceholders", QStringLiteral("INSERT INTO t (id, value) VALUES (7, 'seven')"), {}, true,
                 {}},
        ExecCase{"TooFewValues", kInsert, {1}, false, QStringLiteral("exec failed:")},
        ExecCase{"ConstraintAtExecution", QStringLiteral("INSERT INTO t (id, value) VALUES (?, ?)"),
                 {QStringLiteral("not an integer key"), 1}, false, QStringLiteral("exec failed:")},
        ExecCase{"SyntaxError", QStringLiteral("INSRT INTO t (id, value) VALUES (?, ?)"), {1, 2}, false,
                 QStringLiteral("prepare failed:")}),
    [](const ::testing::TestParamInfo<ExecCase> &info) { return std::string(info.param.name); });

struct JsonCase
{
    const char *key;
    bool isNull;
    QString sqlType; // typeof() of the bound value
    QVariant stored;
};

void PrintTo(const JsonCase &c, std::ostream *os)
{
    *os << c.key;
}

class JsonOrNullTest : public SqlExecTest, public ::testing::WithParamInterface<JsonCase>
{
};

TEST_P(JsonOrNullTest, BindsAsTheColumnValue)
{
    const JsonCase &c = GetParam();
    const QJsonObject object = QJsonDocument::fromJson(
                                   R"({"nothing": null, "empty": "", "number": 2.5, "count": 3, "text": "abc"})")
                                   .object();
    const QVariant value = jsonOrNull(object, QString::fromLatin1(c.key));
    EXPECT_EQ(value.isNull(), c.isNull);

    ASSERT_TRUE(execBound(m_db, kInsert, {1, value}));
    EXPECT_EQ(scalar(m_db, QStringLiteral("SELECT typeof(value) FROM t")).toString(), c.sqlType);
    if (!c.isNull) {
        EXPECT_EQ(scalar(m_db, QStringLiteral("SELECT value FROM t")), c.stored);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonOrNullTest,
                         ::testing::Values(JsonCase{"absent", true, QStringLiteral("null"), {}},
                                           JsonCase{"nothing", true, QStringLiteral("null"), {}},
                                           JsonCase{"empty", false, QStringLiteral("text"), QStringLiteral("")},
                                           JsonCase{"number", false, QStringLiteral("real"), 2.5},
                                           JsonCase{"count", false, QStringLiteral("integer"), qlonglong(3)},
                                           JsonCase{"text", false, QStringLiteral("text"), QStringLiteral("abc")}),
                         [](const ::testing::TestParamInfo<JsonCase> &info) { return std::string(info.param.key); });

} // namespace
