#include "modules/core/persistence/ArenaSettings.h"

#include "modules/core/persistence/SqlExec.h"

#include "SettingsTestSupport.h"

#include <QHostInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <functional>

#include <gtest/gtest.h>

using namespace persistence_test;
using namespace settings_test;

namespace {

const QStringList kTopologyTables = {QStringLiteral("venue"), QStringLiteral("play_server"),
                                     QStringLiteral("sync_group"), QStringLiteral("arena_settings")};

bool isNewId(const QString &id)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return pattern.match(id).hasMatch();
}

class ArenaSettingsTest : public StoreFixture
{
protected:
    QStringList topology() const
    {
        QStringList all;
        for (const QString &table : kTopologyTables)
            all << table + QLatin1Char(':') << rows(m_arena, table);
        return all;
    }
};

TEST_F(ArenaSettingsTest, SeedTopologySeedsOnceAndOnlyOnce)
{
    MessageCapture capture;
    ASSERT_TRUE(seedTopology(m_arena));

    ASSERT_EQ(count(m_arena, QStringLiteral("venue")), 1);
    ASSERT_EQ(count(m_arena, QStringLiteral("play_server")), 1);
    ASSERT_EQ(count(m_arena, QStringLiteral("sync_group")), 1);
    ASSERT_EQ(count(m_arena, QStringLiteral("arena_settings")), 1);

    const QString venueId = scalar(m_arena, QStringLiteral("SELECT id FROM venue")).toString();
    EXPECT_TRUE(isNewId(venueId)) << venueId.toStdString();
    EXPECT_EQ(scalar(m_arena, QStringLiteral("SELECT name FROM venue")).toString(), QStringLiteral("Venue"));

    QSqlQuery server(m_arena);
    ASSERT_TRUE(server.exec(QStringLiteral("SELECT id, venue_id, name FROM play_server")) && server.next());
    EXPECT_TRUE(isNewId(server.value(0).toString())) << server.value(0).toString().toStdString();
    EXPECT_NE(server.value(0).toString(), venueId);
    EXPECT_EQ(server.value(1).toString(), venueId);
    EXPECT_EQ(server.value(2).toString(), QHostInfo::localHostName());

    EXPECT_EQ(rows(m_arena, QStringLiteral("sync_group")),
              QStringList{venueId + QStringLiteral("|house|House|0")});
    EXPECT_EQ(rows(m_arena, QStringLiteral("arena_settings")), QStringList{QStringLiteral("1|%1|0|0").arg(venueId)});

    EXPECT_EQ(activeVenueId(m_arena), venueId);
    EXPECT_EQ(activeVenueName(m_arena), QStringLiteral("Venue"));
    EXPECT_EQ(localPlayServerId(m_arena), server.value(0).toString());
    EXPECT_TRUE(legacyImportPending(m_arena));

    const QStringList before = topology();
    EXPECT_TRUE(seedTopology(m_arena));
    EXPECT_EQ(topology(), before);
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
}

TEST_F(ArenaSettingsTest, SeedVenueAddsAVenueWithoutActivatingIt)
{
    ASSERT_TRUE(seedTopology(m_arena));
    const QString first = activeVenueId(m_arena);

    const QString second = seedVenue(m_arena, QStringLiteral("Away ground"));
    ASSERT_TRUE(isNewId(second)) << second.toStdString();
    EXPECT_NE(second, first);
    EXPECT_EQ(activeVenueId(m_arena), first);
    EXPECT_EQ(scalar(m_arena, QStringLiteral("SELECT count(*) FROM play_server WHERE venue_id = '%1'").arg(second)).toInt(), 1);
    EXPECT_EQ(rows(m_arena, QStringLiteral("sync_group")).last(), second + QStringLiteral("|house|House|0"));
    // Play-server ids are unique across venues.
    EXPECT_EQ(scalar(m_arena, QStringLiteral("SELECT count(DISTINCT id) FROM play_server")).toInt(), 2);
}

// A failure at any step leaves no part of the topology behind and is
// reported once; the trigger makes exactly one insert fail.
struct SeedFailureCase
{
    const char *name;
    QString failingTable;
};

void PrintTo(const SeedFailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class SeedFailureTest : public ArenaSettingsTest, public ::testing::WithParamInterface<SeedFailureCase>
{
};

TEST_P(SeedFailureTest, RollsBackEverything)
{
    const SeedFailureCase &c = GetParam();
    ASSERT_TRUE(exec(m_arena, QStringLiteral("CREATE TRIGGER refuse_insert BEFORE INSERT ON %1 "
                                             "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
                                  .arg(c.failingTable)));
    MessageCapture capture;
    EXPECT_FALSE(seedTopology(m_arena));

    for (const QString &table : kTopologyTables)
        EXPECT_EQ(count(m_arena, table), 0) << table.toStdString();
    EXPECT_TRUE(activeVenueId(m_arena).isEmpty());
    const QStringList warnings = capture.texts(QtWarningMsg, kConfigCategory);
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_EQ(warnings.last(), QStringLiteral("seedTopology failed"));
    EXPECT_EQ(warnings.count(QStringLiteral("seedTopology failed")), 1);

    // Nothing is left open: once the fault is gone, seeding works.
    ASSERT_TRUE(exec(m_arena, QStringLiteral("DROP TRIGGER refuse_insert")));
    EXPECT_TRUE(seedTopology(m_arena));
    EXPECT_EQ(count(m_arena, QStringLiteral("venue")), 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, SeedFailureTest,
                         ::testing::Values(SeedFailureCase{"venue", QStringLiteral("venue")},
                                           SeedFailureCase{"play_server", QStringLiteral("play_server")},
                                           SeedFailureCase{"sync_group", QStringLiteral("sync_group")},
                                           SeedFailureCase{"arena_settings", QStringLiteral("arena_settings")}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ArenaSettingsTest, SeedVenueFailureLeavesNothing)
{
    ASSERT_TRUE(exec(m_arena, QStringLiteral("CREATE TRIGGER refuse_insert BEFORE INSERT ON sync_group "
                                             "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")));
    EXPECT_TRUE(seedVenue(m_arena, QStringLiteral("Away ground")).isEmpty());
    EXPECT_EQ(count(m_arena, QStringLiteral("venue")), 0);
    EXPECT_EQ(count(m_arena, QStringLiteral("play_server")), 0);
}

// The active venue queries over stores in different states.
struct ActiveVenueCase
{
    const char *name;
    // Prepares the store; returns the expected {venue id, venue name, play
    // server id}.
    std::function<QStringList(QSqlDatabase &)> prepare;
};

void PrintTo(const ActiveVenueCase &c, std::ostream *os)
{
    *os << c.name;
}

class ActiveVenueTest : public ArenaSettingsTest, public ::testing::WithParamInterface<ActiveVenueCase>
{
};

TEST_P(ActiveVenueTest, AnswersForTheActiveVenue)
{
    const QStringList expected = GetParam().prepare(m_arena);
    ASSERT_EQ(expected.size(), 3);
    MessageCapture capture;
    EXPECT_EQ(activeVenueId(m_arena), expected[0]);
    EXPECT_EQ(activeVenueName(m_arena), expected[1]);
    EXPECT_EQ(localPlayServerId(m_arena), expected[2]);
    EXPECT_TRUE(capture.texts(QtWarningMsg, kConfigCategory).isEmpty());
}

QString firstServerOf(const QSqlDatabase &db, const QString &venueId)
{
    return scalar(db, QStringLiteral("SELECT id FROM play_server WHERE venue_id = '%1'").arg(venueId)).toString();
}

INSTANTIATE_TEST_SUITE_P(
    States, ActiveVenueTest,
    ::testing::Values(
        ActiveVenueCase{"empty_store",
                        [](QSqlDatabase &) { return QStringList{QString(), QString(), QString()}; }},
        ActiveVenueCase{"seeded",
                        [](QSqlDatabase &db) {
                            EXPECT_TRUE(seedTopology(db));
                            const QString venue = activeVenueId(db);
                            return QStringList{venue, QStringLiteral("Venue"), firstServerOf(db, venue)};
                        }},
        // The earliest inserted server, not the smallest id.
        ActiveVenueCase{"second_server_with_smaller_id",
                        [](QSqlDatabase &db) {
                            EXPECT_TRUE(seedTopology(db));
                            const QString venue = activeVenueId(db);
                            const QString first = firstServerOf(db, venue);
                            EXPECT_TRUE(execBound(db,
                                                  QStringLiteral("INSERT INTO play_server(id, venue_id, name) "
                                                                 "VALUES('0', ?, 'spare')"),
                                                  {venue}));
                            return QStringList{venue, QStringLiteral("Venue"), first};
                        }},
        ActiveVenueCase{"other_venue_made_active",
                        [](QSqlDatabase &db) {
                            EXPECT_TRUE(seedTopology(db));
                            const QString other = seedVenue(db, QStringLiteral("Away ground"));
                            EXPECT_TRUE(execBound(db, QStringLiteral("UPDATE arena_settings SET active_venue_id = ?"),
                                                  {other}));
                            return QStringList{other, QStringLiteral("Away ground"), firstServerOf(db, other)};
                        }},
        ActiveVenueCase{"active_venue_without_server",
                        [](QSqlDatabase &db) {
                            EXPECT_TRUE(seedTopology(db));
                            const QString venue = activeVenueId(db);
                            EXPECT_TRUE(execBound(db, QStringLiteral("DELETE FROM play_server"), {}));
                            return QStringList{venue, QStringLiteral("Venue"), QString()};
                        }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ActiveVenueUnopenedTest, InvalidConnectionGivesEmptyAndStaysQuiet)
{
    const QSqlDatabase none;
    MessageCapture capture;
    EXPECT_TRUE(activeVenueId(none).isEmpty());
    EXPECT_TRUE(activeVenueName(none).isEmpty());
    EXPECT_TRUE(localPlayServerId(none).isEmpty());
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
}

// Only a recorded 1 means the older files were imported; everything else
// keeps managers from seeding or saving over data still to come.
struct PendingCase
{
    const char *name;
    QString setup; // run after seeding; empty for none
    bool pending;
};

void PrintTo(const PendingCase &c, std::ostream *os)
{
    *os << c.name;
}

class LegacyPendingTest : public ArenaSettingsTest, public ::testing::WithParamInterface<PendingCase>
{
};

TEST_P(LegacyPendingTest, OnlyOneMeansDone)
{
    const PendingCase &c = GetParam();
    ASSERT_TRUE(seedTopology(m_arena));
    if (!c.setup.isEmpty()) {
        ASSERT_TRUE(exec(m_arena, c.setup));
    }
    MessageCapture capture;
    EXPECT_EQ(legacyImportPending(m_arena), c.pending);
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Flags, LegacyPendingTest,
    ::testing::Values(PendingCase{"fresh_seed", {}, true},
                      PendingCase{"imported", QStringLiteral("UPDATE arena_settings SET legacy_imported = 1"), false},
                      PendingCase{"two", QStringLiteral("UPDATE arena_settings SET legacy_imported = 2"), true},
                      PendingCase{"text", QStringLiteral("UPDATE arena_settings SET legacy_imported = 'yes'"), true},
                      PendingCase{"no_settings_row", QStringLiteral("DELETE FROM arena_settings"), true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LegacyPendingFailureTest, UnreadableFlagCountsAsPendingWithWarning)
{
    const QString name = QStringLiteral("settings-bare-arena");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(db.open());
        MessageCapture capture;
        EXPECT_TRUE(legacyImportPending(db));
        const QStringList warnings = capture.texts(QtWarningMsg, kConfigCategory);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("legacy_imported unreadable: \"")))
            << warnings[0].toStdString();
        EXPECT_TRUE(warnings[0].contains(QStringLiteral("no such table"))) << warnings[0].toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace
