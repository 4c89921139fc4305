// The full schema of new arena and director stores against checked-in
// snapshots, and the schema dump that makes those snapshots.
//
// After a deliberate schema change (a new migration), regenerate the
// snapshots and review the change in the diff before committing them:
//
//   cd build && HVX_UPDATE_SCHEMA_FIXTURES=1 ctest -R test_core_migrations
//
// With HVX_UPDATE_SCHEMA_FIXTURES=1 the snapshot tests write the files under
// tests/modules/core/persistence/fixtures/schema/ instead of comparing, and
// report themselves as skipped.

#include "MigrationsTestSupport.h"
#include "TextDiff.h"

#include <gtest/gtest.h>

using namespace migrations_test;

namespace {

const QString kFixtures = QStringLiteral(HVX_SCHEMA_FIXTURES_DIR);

struct SnapshotCase
{
    const char *name;
    QString folder;
    QString fixture;
};

void PrintTo(const SnapshotCase &c, std::ostream *os)
{
    *os << c.name;
}

class SchemaSnapshotTest : public MigrationsTestBase, public ::testing::WithParamInterface<SnapshotCase>
{
};

TEST_P(SchemaSnapshotTest, NewStoreMatchesTheCheckedInSchema)
{
    const SnapshotCase &c = GetParam();
    const QString actual = freshDump(c.folder, c.fixture + QStringLiteral(".db"));
    ASSERT_FALSE(actual.isEmpty());
    const QString fixture = kFixtures + QLatin1Char('/') + c.fixture;

    if (qEnvironmentVariable("HVX_UPDATE_SCHEMA_FIXTURES") == QLatin1String("1")) {
        writeFile(fixture, actual.toUtf8());
        GTEST_SKIP() << "wrote " << fixture.toStdString();
    }
    ASSERT_TRUE(QFileInfo::exists(fixture))
        << fixture.toStdString() << " is missing; run with HVX_UPDATE_SCHEMA_FIXTURES=1 to write it";
    const QString diff = lineDiff(QString::fromUtf8(fileBytes(fixture)), actual);
    EXPECT_TRUE(diff.isEmpty()) << "schema differs from " << fixture.toStdString()
                                << " (- snapshot, + new store):\n"
                                << diff.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Stores, SchemaSnapshotTest,
                         ::testing::Values(SnapshotCase{"Arena", kArena, QStringLiteral("arena-schema.txt")},
                                           SnapshotCase{"Director", kDirector,
                                                        QStringLiteral("director-schema.txt")}),
                         [](const ::testing::TestParamInfo<SnapshotCase> &info) {
                             return std::string(info.param.name);
                         });

// --- CHECK clauses --------------------------------------------------------------

struct CheckCase
{
    const char *name;
    QString sql;
    QStringList checks;
};

void PrintTo(const CheckCase &c, std::ostream *os)
{
    *os << c.name;
}

class CheckClausesTest : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(CheckClausesTest, FindsEveryCheckAndNothingElse)
{
    EXPECT_EQ(checkClauses(GetParam().sql), GetParam().checks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckClausesTest,
    ::testing::Values(
        CheckCase{"ColumnAndTable",
                  QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY CHECK (id = 1),\n  a INT,\n"
                                 "  CHECK ((a IS NULL) <> (id IS NULL)))"),
                  {QStringLiteral("id = 1"), QStringLiteral("(a IS NULL) <> (id IS NULL)")}},
        CheckCase{"LowerCaseAndLineBreaks", QStringLiteral("create table t (k TEXT check(k in ('a',\n     'b')))"),
                  {QStringLiteral("k in ('a', 'b')")}},
        CheckCase{"ParenthesisInsideLiteral", QStringLiteral("CREATE TABLE t (k TEXT CHECK (k <> ')'), b INT)"),
                  {QStringLiteral("k <> ')'")}},
        CheckCase{"NamedConstraint", QStringLiteral("CREATE TABLE t (a INT, CONSTRAINT positive CHECK (a > 0))"),
                  {QStringLiteral("a > 0")}},
        CheckCase{"WordInLiteralOrNameIsNoCheck",
                  QStringLiteral("CREATE TABLE t (last_checked INT, \"check me\" TEXT DEFAULT 'CHECK (x)',\n"
                                 "  -- CHECK (comment)\n  b INT /* CHECK (c) */)"),
                  {}},
        CheckCase{"None", QStringLiteral("CREATE TABLE t (id TEXT PRIMARY KEY)"), {}}),
    [](const ::testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.name); });

// --- what the dump tells apart -----------------------------------------------------

// Makes a schema in a new file and returns its dump.
class SchemaDumpTest : public MigrationsTestBase
{
protected:
    QString dumpOf(const QStringList &statements)
    {
        const QString name = QStringLiteral("schema-%1").arg(++m_count);
        QString dump;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path(name + QStringLiteral(".db")));
            EXPECT_TRUE(db.open());
            const QString error = execAll(db, statements);
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            dump = dumpSchema(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return dump;
    }

    int m_count = 0;
};

const QStringList kBase{
    QStringLiteral("CREATE TABLE parent (a TEXT NOT NULL, b TEXT NOT NULL, PRIMARY KEY (a, b))"),
    QStringLiteral("CREATE TABLE child (id INTEGER PRIMARY KEY CHECK (id > 0), a TEXT, b TEXT, "
                   "kind TEXT NOT NULL DEFAULT 'x' CHECK (kind IN ('x', 'y')), UNIQUE (kind, a), "
                   "FOREIGN KEY (a, b) REFERENCES parent(a, b) ON DELETE CASCADE)"),
    QStringLiteral("CREATE INDEX child_b ON child(b) WHERE b IS NOT NULL"),
};

TEST_F(SchemaDumpTest, SameShapeBuiltAnotherWayDumpsTheSame)
{
    // Rebuilt under another name and renamed, with other spacing and the
    // constraints in another order: the text in sqlite_master differs, the
    // schema does not.
    const QStringList rebuilt{
        QStringLiteral("CREATE TABLE parent (a TEXT NOT NULL, b TEXT NOT NULL, PRIMARY KEY (a, b))"),
        QStringLiteral("CREATE TABLE new_child (\n  id INTEGER PRIMARY KEY CHECK (id   >   0),\n  a TEXT,\n  b TEXT,\n"
                       "  kind TEXT NOT NULL DEFAULT 'x',\n"
                       "  FOREIGN KEY (a, b) REFERENCES parent(a, b) ON DELETE CASCADE,\n"
                       "  UNIQUE (kind, a),\n  CHECK (kind IN ('x', 'y'))\n)"),
        QStringLiteral("ALTER TABLE new_child RENAME TO child"),
        QStringLiteral("CREATE INDEX child_b ON child(b)\nWHERE b IS NOT NULL"),
    };
    const QString base = dumpOf(kBase);
    EXPECT_EQ(lineDiff(base, dumpOf(rebuilt)), QString());
    EXPECT_TRUE(base.contains(QStringLiteral("  check (kind IN ('x', 'y'))\n"))) << base.toStdString();
    EXPECT_TRUE(base.contains(QStringLiteral(
        "  foreign key (a, b) -> parent(a, b) on update NO ACTION on delete CASCADE\n")))
        << base.toStdString();
    EXPECT_TRUE(base.contains(QStringLiteral("  index child_b (b) WHERE b IS NOT NULL\n"))) << base.toStdString();
}

struct VariantCase
{
    const char *name;
    QStringList extra; // run after the base schema
};

void PrintTo(const VariantCase &c, std::ostream *os)
{
    *os << c.name;
}

class SchemaDumpVariantTest : public SchemaDumpTest, public ::testing::WithParamInterface<VariantCase>
{
};

// Each of these changes what a store accepts, so the dump must show it.
TEST_P(SchemaDumpVariantTest, SeesWhatThePragmasDoNotList)
{
    const QString base = dumpOf(kBase);
    const QString variant = dumpOf(kBase + GetParam().extra);
    EXPECT_NE(base, variant);
}

const QString kRebuildChild = QStringLiteral("DROP TABLE child");

INSTANTIATE_TEST_SUITE_P(
    Cases, SchemaDumpVariantTest,
    ::testing::Values(
        VariantCase{"OtherCheck",
                    {kRebuildChild,
                     QStringLiteral("CREATE TABLE child (id INTEGER PRIMARY KEY CHECK (id > 0), a TEXT, b TEXT, "
                                    "kind TEXT NOT NULL DEFAULT 'x' CHECK (kind IN ('x', 'z')), UNIQUE (kind, a), "
                                    "FOREIGN KEY (a, b) REFERENCES parent(a, b) ON DELETE CASCADE)"),
                     QStringLiteral("CREATE INDEX child_b ON child(b) WHERE b IS NOT NULL")}},
        VariantCase{"OtherPartialIndexCondition",
                    {QStringLiteral("DROP INDEX child_b"),
                     QStringLiteral("CREATE INDEX child_b ON child(b) WHERE b <> ''")}},
        VariantCase{"DescendingIndex",
                    {QStringLiteral("DROP INDEX child_b"),
                     QStringLiteral("CREATE INDEX child_b ON child(b DESC) WHERE b IS NOT NULL")}},
        VariantCase{"CollatedIndex",
                    {QStringLiteral("DROP INDEX child_b"),
                     QStringLiteral("CREATE INDEX child_b ON child(b COLLATE NOCASE) WHERE b IS NOT NULL")}},
        VariantCase{"View", {QStringLiteral("CREATE VIEW kinds AS SELECT DISTINCT kind FROM child")}},
        VariantCase{"Trigger",
                    {QStringLiteral("CREATE TRIGGER child_touch AFTER INSERT ON child "
                                    "BEGIN UPDATE child SET b = a WHERE id = new.id; END")}},
        VariantCase{"WithoutRowid",
                    {QStringLiteral("DROP TABLE parent"),
                     QStringLiteral("CREATE TABLE parent (a TEXT NOT NULL, b TEXT NOT NULL, PRIMARY KEY (a, b)) "
                                    "WITHOUT ROWID")}}),
    [](const ::testing::TestParamInfo<VariantCase> &info) { return std::string(info.param.name); });

} // namespace
