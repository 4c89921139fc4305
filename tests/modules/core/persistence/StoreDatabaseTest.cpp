#include "modules/core/persistence/StoreDatabase.h"

#include "PersistenceTestSupport.h"

#include <QFileInfo>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace persistence_test;

namespace {

// Versions 1, 2 and 4: numbers need not be contiguous.
const QString kBasic = QStringLiteral(":/fixtures/basic");

class StoreDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    void TearDown() override
    {
        for (const QString &name : QSqlDatabase::connectionNames())
            StoreDatabase::close(name);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A migrations folder on disk, so a test can change it between opens.
    QString makeFolder(const QString &name, const QList<QPair<QString, QByteArray>> &files)
    {
        const QString folder = path(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        for (const auto &[fileName, content] : files)
            writeFile(folder + QLatin1Char('/') + fileName, content);
        return folder;
    }

    // A store written outside StoreDatabase, as another build might leave it.
    void makeStore(const QString &file, int userVersion, const QString &journalMode)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
            db.setDatabaseName(file);
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA journal_mode = %1").arg(journalMode)));
            ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE future (id INTEGER PRIMARY KEY, body TEXT)")));
            ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO future VALUES (1, 'from a newer build')")));
            ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA user_version = %1").arg(userVersion)));
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    }

    QTemporaryDir m_dir{scratchTemplate()};
};

// --- splitting -------------------------------------------------------------

struct SplitCase
{
    const char *name;
    QString sql;
    QStringList statements;
};

void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << c.name;
}

class SplitStatementsTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitStatementsTest, SplitsAsMigrationsAreWritten)
{
    EXPECT_EQ(StoreDatabase::splitStatements(GetParam().sql), GetParam().statements);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitStatementsTest,
    ::testing::Values(
        SplitCase{"MultiLineWithCommentLines",
                  QStringLiteral("-- header\nCREATE TABLE a (\n  -- key\n  id INTEGER,\n\n  name TEXT\n);\n"),
                  {QStringLiteral("CREATE TABLE a (\n  id INTEGER,\n  name TEXT\n)")}},
        SplitCase{"FinalStatementWithoutSemicolon", QStringLiteral("SELECT 1;\nSELECT 2\n"),
                  {QStringLiteral("SELECT 1"), QStringLiteral("SELECT 2")}},
        SplitCase{"SemicolonInsideLineDoesNotSplit",
                  QStringLiteral("INSERT INTO t VALUES ('a;b');\nSELECT 1; SELECT 2\n"),
                  {QStringLiteral("INSERT INTO t VALUES ('a;b')"), QStringLiteral("SELECT 1; SELECT 2")}},
        SplitCase{"TrailingBlanksAfterSemicolonAndIndentedComment",
                  QStringLiteral("  SELECT 1;   \n   -- note;\n\tSELECT 2;\n"),
                  {QStringLiteral("SELECT 1"), QStringLiteral("SELECT 2")}},
        SplitCase{"CarriageReturnLineEnds", QStringLiteral("SELECT 1;\r\nSELECT 2;\r\n"),
                  {QStringLiteral("SELECT 1"), QStringLiteral("SELECT 2")}},
        SplitCase{"OnlyCommentsAndBlanks", QStringLiteral("-- nothing\n\n   \n-- here"), {}},
        SplitCase{"Empty", QString(), {}}),
    [](const ::testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.name); });

// --- opening and migrating ---------------------------------------------------

TEST_F(StoreDatabaseTest, NewFileReachesLatestVersionWithPragmas)
{
    MessageCapture capture;
    QString error;
    const auto db = StoreDatabase::open(path(QStringLiteral("arena.db")), QStringLiteral("fresh"), kBasic, &error);
    ASSERT_TRUE(db) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(StoreDatabase::latestVersion(kBasic), 4);
    EXPECT_EQ(StoreDatabase::version(*db), 4);

    EXPECT_EQ(scalar(*db, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(scalar(*db, QStringLiteral("PRAGMA synchronous")).toInt(), 1);
    EXPECT_EQ(scalar(*db, QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    EXPECT_EQ(scalar(*db, QStringLiteral("PRAGMA busy_timeout")).toInt(), 5000);

    // The multi-line statement with comment lines, the final statement without
    // ";" and the ";" inside a literal all arrived as written.
    EXPECT_EQ(columnCount(*db, QStringLiteral("item"), QStringLiteral("label")), 1);
    EXPECT_EQ(columnCount(*db, QStringLiteral("item"), QStringLiteral("position")), 1);
    EXPECT_TRUE(hasTable(*db, QStringLiteral("note")));
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT label FROM item WHERE id = 1")).toString(), QStringLiteral("a;b"));
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
}

TEST_F(StoreDatabaseTest, ReopeningAppliesNothing)
{
    const QString file = path(QStringLiteral("arena.db"));
    ASSERT_TRUE(StoreDatabase::open(file, QStringLiteral("first"), kBasic, nullptr));
    StoreDatabase::close(QStringLiteral("first"));

    MessageCapture capture;
    QString error;
    const auto db = StoreDatabase::open(file, QStringLiteral("second"), kBasic, &error);
    ASSERT_TRUE(db) << error.toStdString();
    EXPECT_EQ(StoreDatabase::version(*db), 4);
    // The seed rows would have been inserted twice (or failed) had a
    // migration run again.
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM item")).toInt(), 1);
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
}

TEST_F(StoreDatabaseTest, EmptyFolderOpensNewFileAtVersionZero)
{
    const QString folder = makeFolder(QStringLiteral("empty"), {});
    EXPECT_EQ(StoreDatabase::latestVersion(folder), 0);
    const auto db = StoreDatabase::open(path(QStringLiteral("empty.db")), QStringLiteral("empty"), folder, nullptr);
    ASSERT_TRUE(db);
    EXPECT_EQ(StoreDatabase::version(*db), 0);
}

TEST_F(StoreDatabaseTest, MemoryStoreKeepsItsJournalModeWithAWarning)
{
    MessageCapture capture;
    const auto db = StoreDatabase::open(QStringLiteral(":memory:"), QStringLiteral("memory"), kBasic, nullptr);
    ASSERT_TRUE(db);
    EXPECT_EQ(StoreDatabase::version(*db), 4);
    EXPECT_EQ(capture.texts(QtWarningMsg, kConfigCategory),
              QStringList{QStringLiteral("SQLite refused WAL for \":memory:\"")});
}

TEST_F(StoreDatabaseTest, CloseFoldsTheWriteAheadLogBack)
{
    const QString file = path(QStringLiteral("arena.db"));
    const QString wal = file + QStringLiteral("-wal");
    {
        // A second connection keeps the log file from being deleted on close,
        // so only an explicit checkpoint empties it.
        const auto writer = StoreDatabase::open(file, QStringLiteral("writer"), kBasic, nullptr);
        const auto other = StoreDatabase::open(file, QStringLiteral("other"), kBasic, nullptr);
        ASSERT_TRUE(writer && other);
        QSqlQuery query(*writer);
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO item (id, label) VALUES (2, 'b')")));
        ASSERT_GT(QFileInfo(wal).size(), 0);
    }
    StoreDatabase::close(QStringLiteral("writer"));
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("writer")));
    EXPECT_EQ(QFileInfo(wal).size(), 0);

    const QSqlDatabase other = QSqlDatabase::database(QStringLiteral("other"), false);
    EXPECT_EQ(scalar(other, QStringLiteral("SELECT count(*) FROM item")).toInt(), 2);
}

TEST_F(StoreDatabaseTest, CloseOnUnknownNameDoesNothingVisible)
{
    MessageCapture capture;
    StoreDatabase::close(QStringLiteral("never-opened"));
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("never-opened")));
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
}

// --- refusing a newer file ---------------------------------------------------

struct NewerCase
{
    const char *name;
    QString journalMode;
    int fileVersion;
    bool emptyFolder; // else the basic folder, latest 4
    int latest;
};

void PrintTo(const NewerCase &c, std::ostream *os)
{
    *os << c.name;
}

class NewerFileTest : public StoreDatabaseTest, public ::testing::WithParamInterface<NewerCase>
{
};

TEST_P(NewerFileTest, IsRefusedAndLeftByteForByte)
{
    const NewerCase &c = GetParam();
    const QString file = path(QStringLiteral("newer.db"));
    makeStore(file, c.fileVersion, c.journalMode);
    const QString folder = c.emptyFolder ? makeFolder(QStringLiteral("empty"), {}) : kBasic;
    const QByteArray before = fileBytes(file);
    ASSERT_FALSE(before.isEmpty());

    MessageCapture capture;
    QString error;
    const auto db = StoreDatabase::open(file, QStringLiteral("newer"), folder, &error);

    EXPECT_FALSE(db);
    const QString expected = QStringLiteral("%1 is version %2, newer than this build (%3)")
                                 .arg(file, QString::number(c.fileVersion), QString::number(c.latest));
    EXPECT_EQ(error, expected);
    EXPECT_EQ(capture.allWarnings(), QStringList{kConfigCategory + QStringLiteral(": ") + quoted(expected)});
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("newer")));
    EXPECT_TRUE(fileBytes(file) == before) << "the refused file was written to";
}

INSTANTIATE_TEST_SUITE_P(Cases, NewerFileTest,
                         ::testing::Values(NewerCase{"RollbackJournalFile", QStringLiteral("DELETE"), 31, false, 4},
                                           NewerCase{"WalFile", QStringLiteral("WAL"), 31, false, 4},
                                           NewerCase{"NextVersion", QStringLiteral("DELETE"), 5, false, 4},
                                           NewerCase{"AnyVersionAgainstEmptyFolder", QStringLiteral("DELETE"), 1,
                                                     true, 0}),
                         [](const ::testing::TestParamInfo<NewerCase> &info) { return std::string(info.param.name); });

// --- other failures ----------------------------------------------------------

struct FailureCase
{
    const char *name;
    QString file;            // relative to the scratch folder
    QByteArray content;      // written to the file first when not empty
    QString expectedPrefix;  // "{path}" stands for the full path
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class OpenFailureTest : public StoreDatabaseTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(OpenFailureTest, ReportsOnceAndUnregisters)
{
    const FailureCase &c = GetParam();
    const QString file = path(c.file);
    if (!c.content.isEmpty())
        writeFile(file, c.content);

    MessageCapture capture;
    QString error;
    const auto db = StoreDatabase::open(file, QStringLiteral("failing"), kBasic, &error);

    EXPECT_FALSE(db);
    const QString prefix = QString(c.expectedPrefix).replace(QStringLiteral("{path}"), file);
    EXPECT_TRUE(error.startsWith(prefix)) << error.toStdString();
    EXPECT_GT(error.size(), prefix.size()) << "the driver's error text is missing";
    EXPECT_EQ(capture.allWarnings(), QStringList{kConfigCategory + QStringLiteral(": ") + quoted(error)});
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("failing")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureTest,
    ::testing::Values(FailureCase{"MissingFolder", QStringLiteral("no/such/folder/arena.db"), {},
                                  QStringLiteral("cannot open {path}: ")},
                      // SQLite reads the header for the synchronous pragma already.
                      FailureCase{"NotADatabase", QStringLiteral("garbage.db"), QByteArray(4096, 'x'),
                                  QStringLiteral("PRAGMA synchronous = NORMAL failed: ")}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST_F(StoreDatabaseTest, FailingStatementKeepsEarlierMigrationsAndTheNextOpenResumes)
{
    const QString failing = QStringLiteral("INSERT INTO second (id) SELECT id FROM missing_table WHERE id > 0 "
                                           "AND id < 1000000 AND id <> 17 AND id <> 18 AND id <> 19 "
                                           "AND id <> 20 AND id <> 21 AND id <> 22");
    ASSERT_GT(failing.size(), 120);
    const QString folder = makeFolder(
        QStringLiteral("migrations"),
        {{QStringLiteral("0001_first.sql"), "CREATE TABLE first (id INTEGER PRIMARY KEY);\n"},
         {QStringLiteral("0002_second.sql"), "CREATE TABLE second (id INTEGER PRIMARY KEY);\n"
                                             "INSERT INTO second (id) VALUES (1);\n"
                                             + failing.toUtf8() + ";\n"}});
    const QString file = path(QStringLiteral("arena.db"));

    {
        MessageCapture capture;
        QString error;
        EXPECT_FALSE(StoreDatabase::open(file, QStringLiteral("store"), folder, &error));
        const QString migration = folder + QStringLiteral("/0002_second.sql");
        EXPECT_TRUE(error.startsWith(QStringLiteral("migration %1 failed: ").arg(migration))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("no such table: missing_table"))) << error.toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral(" in: ") + failing.left(120))) << error.toStdString();
        EXPECT_EQ(capture.allWarnings(), QStringList{kConfigCategory + QStringLiteral(": ") + quoted(error)});
        EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("store")));
    }
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        probe.setDatabaseName(file);
        ASSERT_TRUE(probe.open());
        EXPECT_EQ(StoreDatabase::version(probe), 1);
        EXPECT_TRUE(hasTable(probe, QStringLiteral("first")));
        EXPECT_FALSE(hasTable(probe, QStringLiteral("second"))) << "part of the failed migration stayed";
        probe.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));

    writeFile(folder + QStringLiteral("/0002_second.sql"), "CREATE TABLE second (id INTEGER PRIMARY KEY);\n"
                                                           "INSERT INTO second (id) VALUES (1);\n"
                                                           "INSERT INTO second (id) VALUES (2);\n");
    QString error;
    const auto db = StoreDatabase::open(file, QStringLiteral("store"), folder, &error);
    ASSERT_TRUE(db) << error.toStdString();
    EXPECT_EQ(StoreDatabase::version(*db), 2);
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM second")).toInt(), 2);
}

// --- which files are migrations ----------------------------------------------

struct FileNameCase
{
    const char *name;
    QString fileName;
    bool directory;
    int version; // 0: not a migration
};

void PrintTo(const FileNameCase &c, std::ostream *os)
{
    *os << c.name;
}

class MigrationFileNameTest : public StoreDatabaseTest, public ::testing::WithParamInterface<FileNameCase>
{
};

TEST_P(MigrationFileNameTest, OnlyMatchingFilesCount)
{
    const FileNameCase &c = GetParam();
    const QString folder = makeFolder(QStringLiteral("migrations"),
                                      {{QStringLiteral("0001_base.sql"), "CREATE TABLE base (id INTEGER);\n"}});
    if (c.directory)
        ASSERT_TRUE(QDir(folder).mkdir(c.fileName));
    else
        writeFile(folder + QLatin1Char('/') + c.fileName, "CREATE TABLE candidate (id INTEGER);\n");

    EXPECT_EQ(StoreDatabase::latestVersion(folder), c.version ? c.version : 1);
    QString error;
    const auto db = StoreDatabase::open(path(QStringLiteral("arena.db")), QStringLiteral("names"), folder, &error);
    ASSERT_TRUE(db) << error.toStdString();
    EXPECT_EQ(hasTable(*db, QStringLiteral("candidate")), c.version != 0);
    EXPECT_EQ(StoreDatabase::version(*db), c.version ? c.version : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MigrationFileNameTest,
    ::testing::Values(FileNameCase{"FourDigitsAndName", QStringLiteral("0002_add.sql"), false, 2},
                      FileNameCase{"OneCharacterName", QStringLiteral("0107_x.sql"), false, 107},
                      FileNameCase{"FewerDigits", QStringLiteral("002_add.sql"), false, 0},
                      FileNameCase{"FiveDigits", QStringLiteral("00002_add.sql"), false, 0},
                      FileNameCase{"Hyphen", QStringLiteral("0002-add.sql"), false, 0},
                      FileNameCase{"NothingBeforeExtension", QStringLiteral("0002_.sql"), false, 0},
                      FileNameCase{"LetterBeforeDigits", QStringLiteral("v0002_add.sql"), false, 0},
                      FileNameCase{"OtherExtension", QStringLiteral("0002_add.txt"), false, 0},
                      FileNameCase{"UpperCaseExtension", QStringLiteral("0002_add.SQL"), false, 0},
                      FileNameCase{"Directory", QStringLiteral("0002_add.sql"), true, 0}),
    [](const ::testing::TestParamInfo<FileNameCase> &info) { return std::string(info.param.name); });

// --- connection names --------------------------------------------------------

TEST_F(StoreDatabaseTest, SameNameAndPathReturnsTheOpenConnection)
{
    const QString file = path(QStringLiteral("arena.db"));
    const auto first = StoreDatabase::open(file, QStringLiteral("main"), kBasic, nullptr);
    ASSERT_TRUE(first);
    QSqlQuery query(*first);
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA foreign_keys = OFF")));

    MessageCapture capture;
    const auto again = StoreDatabase::open(file, QStringLiteral("main"), kBasic, nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->connectionName(), QStringLiteral("main"));
    // Returned as it is: the pragmas are not set a second time.
    EXPECT_EQ(scalar(*again, QStringLiteral("PRAGMA foreign_keys")).toInt(), 0);
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
}

TEST_F(StoreDatabaseTest, SameNameOnAnotherFileFailsAndLeavesTheFirstWorking)
{
    const auto first = StoreDatabase::open(path(QStringLiteral("arena.db")), QStringLiteral("main"), kBasic, nullptr);
    ASSERT_TRUE(first);
    const QString other = path(QStringLiteral("other.db"));

    MessageCapture capture;
    QString error;
    EXPECT_FALSE(StoreDatabase::open(other, QStringLiteral("main"), kBasic, &error));
    const QString expected = QStringLiteral("connection main is already bound to another file");
    EXPECT_EQ(error, expected);
    EXPECT_EQ(capture.allWarnings(), QStringList{kConfigCategory + QStringLiteral(": ") + quoted(expected)});
    EXPECT_FALSE(QFileInfo::exists(other));

    ASSERT_TRUE(QSqlDatabase::contains(QStringLiteral("main")));
    QSqlQuery query(*first);
    EXPECT_TRUE(query.exec(QStringLiteral("INSERT INTO item (id, label) VALUES (2, 'still works')")));
}

TEST_F(StoreDatabaseTest, RegisteredButClosedNameIsNotTakenOver)
{
    {
        QSqlDatabase idle = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("idle"));
        idle.setDatabaseName(path(QStringLiteral("arena.db")));
    }
    MessageCapture capture;
    QString error;
    EXPECT_FALSE(StoreDatabase::open(path(QStringLiteral("arena.db")), QStringLiteral("idle"), kBasic, &error));
    EXPECT_EQ(error, QStringLiteral("connection idle is already bound to another file"));
    EXPECT_EQ(capture.allWarnings().size(), 1);
    ASSERT_TRUE(QSqlDatabase::contains(QStringLiteral("idle")));
    EXPECT_FALSE(QSqlDatabase::database(QStringLiteral("idle"), false).isOpen());
}

} // namespace
