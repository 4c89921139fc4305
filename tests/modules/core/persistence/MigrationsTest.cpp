// The real migrations of both stores, opened the way the console opens them:
// new stores, the compiled-in folders themselves, refusing a newer file, the
// side-branch repair and a migration that fails part-way.

#include "MigrationsTestSupport.h"
#include "TextDiff.h"

#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace migrations_test;

namespace {

// user_version of a file read through a connection of its own, without
// StoreDatabase (which would migrate it).
int fileVersion(const QString &file)
{
    int version = -1;
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        probe.setDatabaseName(file);
        if (probe.open())
            version = StoreDatabase::version(probe);
        probe.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return version;
}

// Runs statements on a file through a plain connection: how another build
// or a hand edit would have left it.
QString editFile(const QString &file, const QStringList &statements)
{
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("edit"));
        db.setDatabaseName(file);
        error = db.open() ? execAll(db, statements) : db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("edit"));
    return error;
}

class RealMigrationsTest : public MigrationsTestBase
{
};

// --- new stores ----------------------------------------------------------------

struct FreshCase
{
    const char *name;
    QString folder;
    QString fileName;
    int latest;
    QString seedQuery;   // rows the migrations themselves write
    QString seedPattern; // what they read as (match ids are random)
};

void PrintTo(const FreshCase &c, std::ostream *os)
{
    *os << c.name;
}

class FreshStoreTest : public MigrationsTestBase, public ::testing::WithParamInterface<FreshCase>
{
};

TEST_P(FreshStoreTest, ReachesTheLatestVersionAndReopensWithoutChange)
{
    const FreshCase &c = GetParam();
    const QString file = path(c.fileName);
    QString dumpBefore;
    QString seedBefore;
    {
        MessageCapture capture;
        QString error;
        const auto db = StoreDatabase::open(file, QStringLiteral("fresh"), c.folder, &error);
        ASSERT_TRUE(db) << error.toStdString();
        EXPECT_EQ(StoreDatabase::version(*db), c.latest);
        EXPECT_EQ(StoreDatabase::latestVersion(c.folder), c.latest);
        EXPECT_EQ(scalar(*db, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        EXPECT_EQ(scalar(*db, QStringLiteral("PRAGMA synchronous")).toInt(), 1);
        EXPECT_EQ(scalar(*db, QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
        EXPECT_EQ(scalar(*db, QStringLiteral("PRAGMA busy_timeout")).toInt(), 5000);
        seedBefore = rowsText(*db, c.seedQuery);
        EXPECT_TRUE(QRegularExpression(c.seedPattern).match(seedBefore).hasMatch()) << seedBefore.toStdString();
        EXPECT_EQ(rowsText(*db, QStringLiteral("PRAGMA foreign_key_check")), QString());
        EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
        EXPECT_TRUE(capture.texts(QtInfoMsg).isEmpty()) << capture.texts(QtInfoMsg).join('\n').toStdString();
        dumpBefore = dumpSchema(*db);
    }
    StoreDatabase::close(QStringLiteral("fresh"));
    const QByteArray bytes = fileBytes(file);

    MessageCapture capture;
    QString error;
    {
        const auto db = StoreDatabase::open(file, QStringLiteral("again"), c.folder, &error);
        ASSERT_TRUE(db) << error.toStdString();
        EXPECT_EQ(StoreDatabase::version(*db), c.latest);
        EXPECT_EQ(lineDiff(dumpBefore, dumpSchema(*db)), QString());
        // Random match ids and seeded rows would change had anything run again.
        EXPECT_EQ(rowsText(*db, c.seedQuery), seedBefore);
        EXPECT_EQ(scalar(*db, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    }
    StoreDatabase::close(QStringLiteral("again"));
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
    EXPECT_TRUE(capture.texts(QtInfoMsg).isEmpty()) << capture.texts(QtInfoMsg).join('\n').toStdString();
    EXPECT_TRUE(fileBytes(file) == bytes) << "opening an up-to-date store wrote to it";
}

INSTANTIATE_TEST_SUITE_P(
    Stores, FreshStoreTest,
    ::testing::Values(
        FreshCase{"Arena", kArena, QStringLiteral("arena.db"), kArenaLatest,
                  QStringLiteral("SELECT m.id, m.name, m.position, s.sport, s.penalty_clock_key, s.period, "
                                 "(SELECT next FROM sequence_number_counter), (SELECT next FROM bus_number_counter), "
                                 "(SELECT next FROM rotation_number_counter) "
                                 "FROM match m JOIN active_match a ON a.match_id = m.id "
                                 "JOIN match_sport s ON s.match_id = m.id"),
                  QStringLiteral("^[0-9a-f]{32},Match 1,0,none,game_clock,1,1,1,1$")},
        FreshCase{"Director", kDirector, QStringLiteral("director.db"), kDirectorLatest,
                  QStringLiteral("SELECT id, type, name, enabled, position, brightness FROM controller"),
                  QStringLiteral("^keyboard,Keyboard,Keyboard,1,0,100$")}),
    [](const ::testing::TestParamInfo<FreshCase> &info) { return std::string(info.param.name); });

// --- the compiled-in folders -----------------------------------------------------

struct FolderCase
{
    const char *name;
    QString folder;
    int latest;
};

void PrintTo(const FolderCase &c, std::ostream *os)
{
    *os << c.name;
}

class MigrationFolderTest : public ::testing::TestWithParam<FolderCase>
{
};

TEST_P(MigrationFolderTest, HoldsOneWellNamedFilePerNumberWithoutGaps)
{
    const FolderCase &c = GetParam();
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})_.+\\.sql$"));

    // Everything in the folder, not only "*.sql": a misnamed file would be
    // ignored silently by the opener.
    QStringList names;
    QDirIterator it(c.folder, QDir::AllEntries | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        names << it.fileName();
    }
    names.sort();
    ASSERT_FALSE(names.isEmpty()) << "no resources under " << c.folder.toStdString();

    QMap<int, QStringList> byNumber;
    for (const QString &name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        EXPECT_TRUE(match.hasMatch()) << "not a migration file name: " << name.toStdString();
        EXPECT_TRUE(QFileInfo(c.folder + QLatin1Char('/') + name).isFile()) << name.toStdString();
        if (match.hasMatch())
            byNumber[match.captured(1).toInt()] << name;
    }
    for (auto it = byNumber.cbegin(); it != byNumber.cend(); ++it) {
        EXPECT_EQ(it.value().size(), 1) << "two migrations numbered " << it.key() << ": "
                                        << it.value().join(QStringLiteral(", ")).toStdString();
    }
    QList<int> expected;
    for (int number = 1; number <= c.latest; ++number)
        expected << number;
    EXPECT_EQ(byNumber.keys(), expected);
    EXPECT_EQ(StoreDatabase::latestVersion(c.folder), c.latest);
}

INSTANTIATE_TEST_SUITE_P(Stores, MigrationFolderTest,
                         ::testing::Values(FolderCase{"Arena", kArena, kArenaLatest},
                                           FolderCase{"Director", kDirector, kDirectorLatest}),
                         [](const ::testing::TestParamInfo<FolderCase> &info) {
                             return std::string(info.param.name);
                         });

// --- a store from a newer build ----------------------------------------------------

TEST_F(RealMigrationsTest, ArenaStoreFromANewerBuildIsRefusedUntouched)
{
    const QString file = path(QStringLiteral("arena.db"));
    ASSERT_EQ(migrate(file, kArena), QString());
    ASSERT_EQ(editFile(file, {QStringLiteral("CREATE TABLE from_the_future (id INTEGER PRIMARY KEY)"),
                              QStringLiteral("PRAGMA user_version = 31")}),
              QString());
    const QByteArray before = fileBytes(file);

    MessageCapture capture;
    QString error;
    EXPECT_FALSE(StoreDatabase::open(file, QStringLiteral("arena"), kArena, &error));
    const QString expected = QStringLiteral("%1 is version 31, newer than this build (30)").arg(file);
    EXPECT_EQ(error, expected);
    EXPECT_EQ(capture.allWarnings(), QStringList{kConfigCategory + QStringLiteral(": ") + quoted(expected)});
    EXPECT_TRUE(fileBytes(file) == before) << "the refused file was written to";
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("arena")));
    EXPECT_EQ(fileVersion(file), 31);
}

// --- side-branch stores -------------------------------------------------------------

struct BranchCase
{
    const char *name;
    int mainUpTo;        // the main line's migrations applied
    bool branchColumns;  // then the branch's play columns
    int userVersion;     // and this version written
    int repairedTo;      // 0: no repair expected
};

void PrintTo(const BranchCase &c, std::ostream *os)
{
    *os << c.name;
}

class RealBranchRepairTest : public MigrationsTestBase, public ::testing::WithParamInterface<BranchCase>
{
};

TEST_P(RealBranchRepairTest, EndsOnTheMainLineSchema)
{
    const BranchCase &c = GetParam();
    const QString fresh = freshDump(kArena, QStringLiteral("fresh.db"));
    ASSERT_FALSE(fresh.isEmpty());
    const QString file = path(QStringLiteral("arena.db"));
    ASSERT_EQ(migrate(file, copyMigrations(kArena, c.mainUpTo, QStringLiteral("history"))), QString());
    QStringList edits{QStringLiteral("INSERT INTO play (play_id, source, media_entry_id, started_ms, stopped_ms) "
                                     "VALUES ('p1', 2, 'm1', 1000, 2000)")};
    if (c.branchColumns) {
        edits << QStringLiteral("ALTER TABLE play ADD COLUMN start_unconfirmed INTEGER NOT NULL DEFAULT 0")
              << QStringLiteral("ALTER TABLE play ADD COLUMN stop_unconfirmed INTEGER NOT NULL DEFAULT 0")
              << QStringLiteral("UPDATE play SET stop_unconfirmed = 1");
    }
    edits << QStringLiteral("PRAGMA user_version = %1").arg(c.userVersion);
    ASSERT_EQ(editFile(file, edits), QString());

    MessageCapture capture;
    QString error;
    const auto db = StoreDatabase::open(file, QStringLiteral("arena"), kArena, &error);
    ASSERT_TRUE(db) << error.toStdString();
    EXPECT_EQ(StoreDatabase::version(*db), kArenaLatest);
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
    const QStringList infos = capture.texts(QtInfoMsg, kConfigCategory);
    if (c.repairedTo) {
        EXPECT_EQ(infos, QStringList{QStringLiteral("Repaired %1 from the branch's %2 play_unconfirmed; "
                                                    "migrating from %3")
                                         .arg(quoted(file), QString::number(c.userVersion),
                                              QString::number(c.repairedTo))});
    } else {
        EXPECT_TRUE(infos.isEmpty()) << infos.join('\n').toStdString();
    }
    EXPECT_EQ(columnCount(*db, QStringLiteral("play"), QStringLiteral("start_unconfirmed")), 1);
    EXPECT_EQ(columnCount(*db, QStringLiteral("play"), QStringLiteral("stop_unconfirmed")), 1);
    EXPECT_EQ(columnCount(*db, QStringLiteral("venue"), QStringLiteral("clock_mode")), 1);
    EXPECT_EQ(columnCount(*db, QStringLiteral("overlay_element"), QStringLiteral("clock_format")), 1);
    EXPECT_EQ(lineDiff(fresh, dumpSchema(*db)), QString());
    // The branch's flags go with its columns; the main line's start confirmed.
    EXPECT_EQ(rowsText(*db, QStringLiteral("SELECT play_id, source, media_entry_id, started_ms, stopped_ms, "
                                           "start_unconfirmed, stop_unconfirmed FROM play")),
              QStringLiteral("p1,2,m1,1000,2000,0,0"));
    EXPECT_EQ(rowsText(*db, QStringLiteral("PRAGMA foreign_key_check")), QString());
}

INSTANTIATE_TEST_SUITE_P(Cases, RealBranchRepairTest,
                         ::testing::Values(BranchCase{"BranchAt13", 12, true, 13, 12},
                                           BranchCase{"BranchAt19", 18, true, 19, 18},
                                           BranchCase{"MainLineAt13", 13, false, 13, 0},
                                           BranchCase{"MainLineAt19", 19, false, 19, 0}),
                         [](const ::testing::TestParamInfo<BranchCase> &info) {
                             return std::string(info.param.name);
                         });

// --- a migration that fails -----------------------------------------------------------

TEST_F(RealMigrationsTest, FailingRealMigrationStopsBeforeItAndResumesOnceFixed)
{
    const QString folder = copyMigrations(kArena, kArenaLatest, QStringLiteral("migrations"));
    const QString broken = folder + QStringLiteral("/0014_venue_meta.sql");
    const QByteArray original = fileBytes(broken);
    writeFile(broken, original + "\nINSERT INTO no_such_table (id) VALUES (1);\n");
    const QString file = path(QStringLiteral("arena.db"));

    {
        MessageCapture capture;
        QString error;
        EXPECT_FALSE(StoreDatabase::open(file, QStringLiteral("arena"), folder, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("migration %1 failed: ").arg(broken))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("no such table: no_such_table"))) << error.toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral(" in: INSERT INTO no_such_table (id) VALUES (1)")))
            << error.toStdString();
        EXPECT_EQ(capture.allWarnings(), QStringList{kConfigCategory + QStringLiteral(": ") + quoted(error)});
        EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("arena")));
    }
    EXPECT_EQ(fileVersion(file), 13);

    writeFile(broken, original);
    QString error;
    const auto db = StoreDatabase::open(file, QStringLiteral("arena"), folder, &error);
    ASSERT_TRUE(db) << error.toStdString();
    EXPECT_EQ(StoreDatabase::version(*db), kArenaLatest);
    // The failed run left none of 0014's columns behind to collide with now.
    EXPECT_EQ(columnCount(*db, QStringLiteral("venue"), QStringLiteral("last_used_at")), 1);
    EXPECT_EQ(lineDiff(freshDump(kArena, QStringLiteral("fresh.db")), dumpSchema(*db)), QString());
}

} // namespace
