#include "modules/core/persistence/StoreDatabase.h"
#include "modules/storebootstrap/StoreBootstrap.h"
#include "modules/storebootstrap/StoreSession.h"

#include "StoreBootstrapTestSupport.h"

#include <QFileInfo>
#include <QHostInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace bootstrap_test;
using namespace std::chrono_literals;

namespace {

enum class Store { Arena, Director };

// What a folder's stores hold: rows that the bootstrap writes or must leave.
struct StoreRows
{
    Store store;
    QString sql;
    QStringList expected;
};

const QString kContentSnapshot = QStringLiteral(
    "SELECT 'grid', id, columns, rows, page_count, fade_ms, time_size, pause_button FROM hot_button_grid "
    "UNION ALL SELECT 'page', id, position, name, visible, NULL, NULL, NULL FROM hot_button_page "
    "UNION ALL SELECT 'bus', id, name, number, position, eq_enabled, pfl, NULL FROM bus "
    "UNION ALL SELECT 'counter', id, next, NULL, NULL, NULL, NULL, NULL FROM bus_number_counter "
    "UNION ALL SELECT 'fade', id, default_fade_ms, NULL, NULL, NULL, NULL, NULL FROM sequence_settings");

const QString kContentCounts = QStringLiteral(
    "SELECT (SELECT count(*) FROM hot_button_grid), (SELECT count(*) FROM hot_button_page), "
    "(SELECT count(*) FROM bus), (SELECT count(*) FROM sequence_settings)");

class StoreBootstrapTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // A test that failed half-way must not leave connections to the next.
    void TearDown() override
    {
        StoreDatabase::close(kArena);
        StoreDatabase::close(kDirector);
    }

    QString folder() const { return m_dir.filePath(QStringLiteral("data")); }
    QString file(const QString &name) const { return QDir(folder()).filePath(name); }

    BootstrapResult open(SeedDefaults seed = SeedDefaults::Yes)
    {
        return StoreBootstrap::openOrCreate(folder(), kArena, kDirector, seed, 5000ms);
    }

    static const QSqlDatabase &db(const BootstrapResult &result, Store store)
    {
        return store == Store::Arena ? result.stores.arena : result.stores.director;
    }

    static void expectRows(const BootstrapResult &result, const QList<StoreRows> &table)
    {
        for (const StoreRows &row : table)
            EXPECT_EQ(rows(db(result, row.store), row.sql), row.expected) << row.sql.toStdString();
    }

    static void expectClosed()
    {
        EXPECT_FALSE(QSqlDatabase::contains(kArena));
        EXPECT_FALSE(QSqlDatabase::contains(kDirector));
    }

    QTemporaryDir m_dir{scratchTemplate()};
};

TEST_F(StoreBootstrapTest, NewFolderIsCreatedSeededAndMarkedImported)
{
    const QString nested = m_dir.filePath(QStringLiteral("a/b/data"));
    LogRecorder log;
    BootstrapResult result = StoreBootstrap::openOrCreate(nested, kArena, kDirector, SeedDefaults::Yes, 5000ms);

    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_FALSE(result.locked);
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_TRUE(result.issues.isEmpty());
    EXPECT_EQ(result.arenaConnection, kArena);
    EXPECT_EQ(result.directorConnection, kDirector);
    EXPECT_EQ(result.stores.sectionRoles, nullptr);
    EXPECT_TRUE(result.stores.arena.isOpen());
    EXPECT_TRUE(result.stores.director.isOpen());
    EXPECT_EQ(QFileInfo(result.stores.arena.databaseName()), QFileInfo(nested + QStringLiteral("/arena.db")));
    EXPECT_EQ(QFileInfo(result.stores.director.databaseName()), QFileInfo(nested + QStringLiteral("/director.db")));
    EXPECT_EQ(StoreDatabase::version(result.stores.arena), StoreDatabase::latestVersion(QStringLiteral(":/migrations/arena")));
    EXPECT_EQ(StoreDatabase::version(result.stores.director),
              StoreDatabase::latestVersion(QStringLiteral(":/migrations/director")));

    const QList<StoreRows> seeded{
        {Store::Arena, QStringLiteral("SELECT name FROM venue"), {QStringLiteral("Venue")}},
        {Store::Arena, QStringLiteral("SELECT p.name FROM play_server p JOIN venue v ON v.id = p.venue_id"),
         {QHostInfo::localHostName()}},
        {Store::Arena, QStringLiteral("SELECT s.id, s.name FROM sync_group s JOIN venue v ON v.id = s.venue_id"),
         {QStringLiteral("house|House")}},
        {Store::Arena,
         QStringLiteral("SELECT active_venue_id = (SELECT id FROM venue), legacy_imported, clock_imported "
                        "FROM arena_settings WHERE id = 1"),
         {QStringLiteral("1|1|0")}},
        {Store::Arena,
         QStringLiteral("SELECT id, columns, rows, page_count, fade_ms, time_size, pause_button FROM hot_button_grid"),
         {QStringLiteral("1|5|5|1|800|10|0")}},
        {Store::Arena, QStringLiteral("SELECT id, position, name, visible FROM hot_button_page"),
         {QStringLiteral("1|1|Page 1|1")}},
        {Store::Arena,
         QStringLiteral("SELECT name, number, position, eq_enabled, pfl, eq_gains, master_volume, mono_summing, "
                        "length(id) FROM bus ORDER BY position"),
         {QStringLiteral("Default Bus|1|0|1|0||0|0|36"), QStringLiteral("PFL Bus|2|1|1|1||0|0|36")}},
        {Store::Arena, QStringLiteral("SELECT count(*) FROM bus_leg"), {QStringLiteral("0")}},
        {Store::Arena, QStringLiteral("SELECT id, next FROM bus_number_counter"), {QStringLiteral("1|3")}},
        {Store::Arena, QStringLiteral("SELECT id, default_fade_ms FROM sequence_settings"), {QStringLiteral("1|800")}},
        {Store::Director, QStringLiteral("SELECT key, value FROM setting"), {QStringLiteral("legacyImported|1")}},
    };
    expectRows(result, seeded);

    // Nothing to import and nobody to wait for: nothing to say beyond info.
    EXPECT_EQ(log.texts(QtWarningMsg), QStringList());
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList());
    EXPECT_EQ(log.otherWarnings(), QStringList());
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("legacy import")), 0);
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("waiting for another process")), 0);

    StoreBootstrap::close(result);
    EXPECT_TRUE(result.ok) << "close leaves ok as it was";
    EXPECT_FALSE(result.stores.arena.isValid());
    EXPECT_FALSE(result.stores.director.isValid());
    expectClosed();
}

TEST_F(StoreBootstrapTest, SecondRunSeedsNothingNew)
{
    QStringList first;
    {
        BootstrapResult result = open();
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        first = rows(result.stores.arena, kContentSnapshot);
        first << rows(result.stores.arena, QStringLiteral("SELECT id FROM venue UNION ALL SELECT id FROM play_server"));
        StoreBootstrap::close(result);
    }
    ASSERT_EQ(first.size(), 8);

    LogRecorder log;
    BootstrapResult again = open();
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    QStringList second = rows(again.stores.arena, kContentSnapshot);
    second << rows(again.stores.arena, QStringLiteral("SELECT id FROM venue UNION ALL SELECT id FROM play_server"));
    EXPECT_EQ(second, first);
    EXPECT_EQ(rows(again.stores.director, QStringLiteral("SELECT key, value FROM setting")),
              QStringList{QStringLiteral("legacyImported|1")});
    EXPECT_EQ(log.texts(QtWarningMsg), QStringList());
    StoreBootstrap::close(again);
}

// Buses the operator deleted come back at the next start, other content stays.
TEST_F(StoreBootstrapTest, EmptiedBusTableIsSeededAgainAtTheNextStart)
{
    {
        BootstrapResult result = open();
        ASSERT_TRUE(result.ok);
        ASSERT_TRUE(run(result.stores.arena, QStringLiteral("DELETE FROM bus")));
        ASSERT_TRUE(run(result.stores.arena, QStringLiteral("UPDATE hot_button_grid SET columns = 8")));
        StoreBootstrap::close(result);
    }
    BootstrapResult result = open();
    ASSERT_TRUE(result.ok);
    // Numbers of deleted buses are never handed out again.
    expectRows(result, {
                           {Store::Arena, QStringLiteral("SELECT name, number, position FROM bus ORDER BY position"),
                            {QStringLiteral("Default Bus|3|0"), QStringLiteral("PFL Bus|4|1")}},
                           {Store::Arena, QStringLiteral("SELECT columns FROM hot_button_grid"), {QStringLiteral("8")}},
                       });
    StoreBootstrap::close(result);
}

TEST_F(StoreBootstrapTest, WithoutSeedingTheContentTablesStayEmpty)
{
    BootstrapResult result = open(SeedDefaults::No);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    expectRows(result, {
                           {Store::Arena, kContentCounts, {QStringLiteral("0|0|0|0")}},
                           {Store::Arena, QStringLiteral("SELECT name FROM venue"), {QStringLiteral("Venue")}},
                           {Store::Arena, QStringLiteral("SELECT legacy_imported FROM arena_settings"),
                            {QStringLiteral("1")}},
                           {Store::Director, QStringLiteral("SELECT key, value FROM setting"),
                            {QStringLiteral("legacyImported|1")}},
                       });
    StoreBootstrap::close(result);
}

// --- refused folders ----------------------------------------------------------

struct NewerCase
{
    const char *name;
    QString file;
    QString migrations;
};

void PrintTo(const NewerCase &c, std::ostream *os)
{
    *os << c.name;
}

class NewerStoreTest : public StoreBootstrapTest, public ::testing::WithParamInterface<NewerCase>
{
};

TEST_P(NewerStoreTest, IsRefusedAndNoConnectionStaysRegistered)
{
    const NewerCase &c = GetParam();
    ASSERT_TRUE(QDir().mkpath(folder()));
    const int future = StoreDatabase::latestVersion(c.migrations) + 1;
    writeStore(file(c.file), {QStringLiteral("CREATE TABLE future (id INTEGER PRIMARY KEY)"),
                              QStringLiteral("PRAGMA user_version = %1").arg(future)});
    const QByteArray before = fileBytes(file(c.file));

    LogRecorder log;
    BootstrapResult result = open();

    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.locked);
    const QString expected = QStringLiteral("%1 is version %2, newer than this build (%3)")
                                 .arg(file(c.file), QString::number(future),
                                      QString::number(StoreDatabase::latestVersion(c.migrations)));
    EXPECT_EQ(result.error, expected);
    EXPECT_FALSE(result.stores.arena.isValid());
    EXPECT_FALSE(result.stores.director.isValid());
    expectClosed();
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("store bootstrap failed: ") + quoted(expected)), 1);
    EXPECT_EQ(log.otherWarnings(), QStringList());
    EXPECT_EQ(fileBytes(file(c.file)), before);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, NewerStoreTest,
    ::testing::Values(NewerCase{"arena", QStringLiteral("arena.db"), QStringLiteral(":/migrations/arena")},
                      NewerCase{"director", QStringLiteral("director.db"), QStringLiteral(":/migrations/director")}),
    [](const ::testing::TestParamInfo<NewerCase> &info) { return std::string(info.param.name); });

TEST_F(StoreBootstrapTest, FolderThatCannotBeCreatedOpensNothing)
{
    const QString blocker = m_dir.filePath(QStringLiteral("plain-file"));
    writeFile(blocker, "not a folder");
    const QString inside = blocker + QStringLiteral("/data");

    LogRecorder log;
    BootstrapResult result = StoreBootstrap::openOrCreate(inside, kArena, kDirector, SeedDefaults::Yes, 5000ms);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, QStringLiteral("cannot create data directory %1").arg(inside));
    expectClosed();
    EXPECT_EQ(log.texts(QtWarningMsg), QStringList());
}

// --- older store files ---------------------------------------------------------

const QString kCreateDocuments =
    QStringLiteral("CREATE TABLE documents (id TEXT NOT NULL, type TEXT NOT NULL, data TEXT NOT NULL)");

struct OlderFilesCase
{
    const char *name;
    // Written into the data folder before the first start.
    std::function<void(const QString &folder)> write;
    // "legacyImported" after the start: the console half settles on its own
    // when there is nothing of it to carry over.
    QStringList directorSetting;
    // The older config.db exists but cannot be read.
    bool unreadable;
};

void PrintTo(const OlderFilesCase &c, std::ostream *os)
{
    *os << c.name;
}

class OlderFilesTest : public StoreBootstrapTest, public ::testing::WithParamInterface<OlderFilesCase>
{
};

TEST_P(OlderFilesTest, KeepTheArenaImportPendingAndSeedNothing)
{
    const OlderFilesCase &c = GetParam();
    ASSERT_TRUE(QDir().mkpath(folder()));
    c.write(folder());
    const QMap<QString, QByteArray> before = folderChecksums(folder());

    LogRecorder log;
    BootstrapResult result = open();

    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_FALSE(result.locked);
    expectRows(result, {
                           {Store::Arena, QStringLiteral("SELECT legacy_imported FROM arena_settings"),
                            {QStringLiteral("0")}},
                           {Store::Arena, kContentCounts, {QStringLiteral("0|0|0|0")}},
                           {Store::Arena, QStringLiteral("SELECT name FROM venue"), {QStringLiteral("Venue")}},
                           {Store::Director, QStringLiteral("SELECT key, value FROM setting"), c.directorSetting},
                       });
    const QString notBuilt =
        QStringLiteral("older store files found in %1 cannot be imported yet: their importer is not built; "
                       "the import stays pending and nothing is seeded or saved until it has run")
            .arg(quoted(folder()));
    EXPECT_EQ(log.texts(QtCriticalMsg).count(notBuilt), 1);
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("legacy config.db could not be read")), c.unreadable ? 1 : 0);
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("store bootstrap failed")), 0);
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("content defaults")), 0);
    StoreBootstrap::close(result);

    // Only copies were read: every older file is as it was, and nothing of the
    // staging was left beside them.
    QMap<QString, QByteArray> after = folderChecksums(folder());
    for (const QString &name : {QStringLiteral("arena.db"), QStringLiteral("director.db")}) {
        after.remove(name);
        after.remove(name + QStringLiteral("-wal"));
        after.remove(name + QStringLiteral("-shm"));
    }
    EXPECT_EQ(after, before);

    // Still pending at the next start, which says so again.
    LogRecorder again;
    BootstrapResult next = open();
    ASSERT_TRUE(next.ok);
    EXPECT_EQ(rows(next.stores.arena, QStringLiteral("SELECT legacy_imported FROM arena_settings")),
              QStringList{QStringLiteral("0")});
    EXPECT_EQ(rows(next.stores.arena, kContentCounts), QStringList{QStringLiteral("0|0|0|0")});
    EXPECT_EQ(again.count(QtCriticalMsg, QStringLiteral("older store files found in")), 1);
    StoreBootstrap::close(next);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, OlderFilesTest,
    ::testing::Values(
        OlderFilesCase{"configWithDocuments",
                       [](const QString &folder) {
                           writeStore(folder + QStringLiteral("/config.db"),
                                      {kCreateDocuments,
                                       QStringLiteral("INSERT INTO documents VALUES ('clock', 'audioClock', "
                                                      "'{\"mode\": \"internal\"}')")});
                       },
                       {},
                       false},
        OlderFilesCase{"configWithoutDocuments",
                       [](const QString &folder) {
                           writeStore(folder + QStringLiteral("/config.db"),
                                      {QStringLiteral("CREATE TABLE other (id INTEGER)")});
                       },
                       {QStringLiteral("legacyImported|1")},
                       false},
        OlderFilesCase{"playLogOnly",
                       [](const QString &folder) {
                           writeStore(folder + QStringLiteral("/playlog.db"),
                                      {QStringLiteral("CREATE TABLE play_log (id INTEGER)")});
                       },
                       {QStringLiteral("legacyImported|1")},
                       false},
        OlderFilesCase{"configNotSqlite",
                       [](const QString &folder) {
                           writeFile(folder + QStringLiteral("/config.db"), QByteArray(4096, 'x'));
                       },
                       {},
                       true}),
    [](const ::testing::TestParamInfo<OlderFilesCase> &info) { return std::string(info.param.name); });

// --- the session -----------------------------------------------------------------

TEST_F(StoreBootstrapTest, SessionClosesWithACheckpoint)
{
    LogRecorder log;
    const QString wal = file(QStringLiteral("arena.db-wal"));
    {
        StoreSession session;
        const BootstrapResult &result = session.open(folder(), kArena, kDirector);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(rows(result.stores.arena, QStringLiteral("SELECT count(*) FROM bus")), QStringList{QStringLiteral("2")});
        // The seeds went to the log first; the checkpoint at the end must
        // fold them into the file.
        ASSERT_GT(QFileInfo(wal).size(), 0);

        // A second open closes the first one's connections before reusing
        // their names.
        ASSERT_TRUE(session.open(folder(), kArena, kDirector).ok);
    }
    expectClosed();
    EXPECT_TRUE(!QFileInfo::exists(wal) || QFileInfo(wal).size() == 0);
    EXPECT_EQ(storeRows(file(QStringLiteral("arena.db")), QStringLiteral("SELECT name FROM bus ORDER BY position")),
              (QStringList{QStringLiteral("Default Bus"), QStringLiteral("PFL Bus")}));
    EXPECT_EQ(log.otherWarnings(), QStringList());
}

} // namespace
