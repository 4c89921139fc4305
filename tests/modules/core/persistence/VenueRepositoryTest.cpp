#include "modules/core/persistence/VenueRepository.h"

#include "VenueTestSupport.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

using namespace persistence_test;
using namespace venue_test;

namespace {

bool isNewId(const QString &id)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return pattern.match(id).hasMatch();
}

class VenueRepositoryTest : public VenueFixture
{
protected:
    VenueRepository repo() { return VenueRepository(m_arena, {}); }

    int venueCount() const { return count(m_arena, QStringLiteral("venue")); }
};

TEST_F(VenueRepositoryTest, VenueTablesListParentsBeforeChildren)
{
    EXPECT_EQ(VenueRepository::venueTables(), m_scopedTables);
}

// --- create and rename ------------------------------------------------------

struct NameCase
{
    const char *given;
    const char *stored; // empty: no venue
};

class VenueCreateTest : public VenueRepositoryTest, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(VenueCreateTest, TrimsTheNameAndSeedsPlayServerAndHouseGroup)
{
    const NameCase c = GetParam();
    const int before = venueCount();

    const QString id = repo().create(QString::fromUtf8(c.given));

    if (QString::fromUtf8(c.stored).isEmpty()) {
        EXPECT_TRUE(id.isEmpty());
        EXPECT_EQ(venueCount(), before);
        return;
    }
    ASSERT_TRUE(isNewId(id)) << id.toStdString();
    EXPECT_EQ(venueCount(), before + 1);
    EXPECT_EQ(value(QStringLiteral("SELECT name FROM venue WHERE id = ?"), {id}).toString(), QString::fromUtf8(c.stored));
    EXPECT_EQ(playServers(id).size(), 1);
    EXPECT_EQ(venueLines(QStringLiteral("sync_group"), id), QStringList{QStringLiteral("id='house'|name='House'|position=0")});
    EXPECT_EQ(activeVenueId(m_arena), m_active) << "a new venue is not activated";
}

INSTANTIATE_TEST_SUITE_P(Names, VenueCreateTest,
                         ::testing::Values(NameCase{"  Hall  ", "Hall"}, NameCase{"Hall", "Hall"},
                                           NameCase{" Main  Hall\t", "Main  Hall"}, NameCase{"   ", ""},
                                           NameCase{"", ""}, NameCase{"\t\n", ""}));

TEST_F(VenueRepositoryTest, RenameTrimsAndRefusesBlankNamesAndUnknownVenues)
{
    const QString hall = addVenue(QStringLiteral("Hall"));
    const QString nameOf = QStringLiteral("SELECT name FROM venue WHERE id = ?");

    EXPECT_TRUE(repo().rename(hall, QStringLiteral("  Arena  ")));
    EXPECT_EQ(value(nameOf, {hall}).toString(), QStringLiteral("Arena"));
    // Names need not be unique.
    EXPECT_TRUE(repo().rename(hall, QStringLiteral("Venue")));
    EXPECT_EQ(value(nameOf, {hall}).toString(), QStringLiteral("Venue"));

    const QStringList before = everything();
    EXPECT_FALSE(repo().rename(hall, QStringLiteral("  ")));
    EXPECT_FALSE(repo().rename(QStringLiteral("no-such-venue"), QStringLiteral("Other")));
    EXPECT_FALSE(repo().rename(QString(), QStringLiteral("Other")));
    EXPECT_EQ(everything(), before);
}

// --- duplicate --------------------------------------------------------------

TEST_F(VenueRepositoryTest, DuplicateCopiesEveryRowAndRenewsPlayServers)
{
    const QString hall = addVenue(QStringLiteral("Hall"));
    furnish(hall);
    MessageCapture capture;

    const QString copy = repo().duplicate(hall);

    ASSERT_TRUE(isNewId(copy)) << copy.toStdString();
    EXPECT_EQ(value(QStringLiteral("SELECT name FROM venue WHERE id = ?"), {copy}).toString(), QStringLiteral("Hall copy"));

    expectSameRows(hall, copy);
    EXPECT_EQ(playServers(copy).size(), 1);
    EXPECT_TRUE(isNewId(playServers(copy).value(0)));
    // '' stays '' and NULL stays NULL.
    EXPECT_EQ(typed(QStringLiteral("stream"), QStringLiteral("fallback_media_entry_id"), copy), QStringLiteral("text:"));
    EXPECT_EQ(typed(QStringLiteral("output_display"), QStringLiteral("raster_h"), copy), QStringLiteral("null:"));

    // Settings travel; fingerprint and last use do not.
    EXPECT_EQ(repo().clock(copy), (VenueClock{QStringLiteral("device"), QStringLiteral("alsa:card1")}));
    EXPECT_TRUE(value(QStringLiteral("SELECT hardware_fingerprint FROM venue WHERE id = ?"), {copy}).isNull());
    EXPECT_TRUE(value(QStringLiteral("SELECT last_used_at FROM venue WHERE id = ?"), {copy}).isNull());
    EXPECT_EQ(value(QStringLiteral("SELECT hardware_fingerprint FROM venue WHERE id = ?"), {hall}).toString(),
              QStringLiteral("fp-hall"));
    EXPECT_EQ(activeVenueId(m_arena), m_active);

    // Copying again gives another venue of the same name.
    const QString second = repo().duplicate(hall);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second, copy);
    EXPECT_EQ(value(QStringLiteral("SELECT name FROM venue WHERE id = ?"), {second}).toString(), QStringLiteral("Hall copy"));
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
}

// Which play server a copied assignment names, when the source's assignment
// names a play server of another venue.
TEST_F(VenueRepositoryTest, DuplicateReassignsForeignPlayServers)
{
    struct Case
    {
        const char *name;
        bool sourceHasOwnServer;
        bool expectCopyServer; // else the foreign id is kept
    };
    const Case cases[] = {
        {"source with its own play server", true, true},
        {"source without a play server of its own", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString hall = addVenue(QStringLiteral("Hall"));
        const QString foreign = playServers(m_active).value(0);
        addOutput(hall, kDisplay, 0);
        addAssignment(hall, kDisplay, foreign, QStringLiteral("qt:HDMI-1"));
        if (!c.sourceHasOwnServer)
            run(QStringLiteral("DELETE FROM play_server WHERE venue_id = ?"), {hall});

        const QString copy = repo().duplicate(hall);
        ASSERT_FALSE(copy.isEmpty());
        const QString named =
            value(QStringLiteral("SELECT play_server_id FROM output_assignment WHERE venue_id = ?"), {copy}).toString();
        if (c.expectCopyServer) {
            EXPECT_EQ(named, playServers(copy).value(0));
        } else {
            EXPECT_EQ(named, foreign);
        }
    }
}

TEST_F(VenueRepositoryTest, DuplicateOfAnUnknownVenueWritesNothing)
{
    const QStringList before = everything();
    EXPECT_TRUE(repo().duplicate(QStringLiteral("no-such-venue")).isEmpty());
    EXPECT_TRUE(repo().duplicate(QString()).isEmpty());
    EXPECT_EQ(everything(), before);
}

TEST_F(VenueRepositoryTest, FailedDuplicateLeavesNoPartialCopy)
{
    const QString hall = addVenue(QStringLiteral("Hall"));
    furnish(hall);
    // Makes the last table's copy fail after every other table was copied.
    run(QStringLiteral("CREATE TRIGGER no_bus_legs BEFORE INSERT ON bus_leg WHEN NEW.venue_id <> '%1' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END")
            .arg(hall));
    const QStringList before = everything();
    MessageCapture capture;

    EXPECT_TRUE(repo().duplicate(hall).isEmpty());

    EXPECT_EQ(everything(), before);
    const QStringList warnings = capture.texts(QtWarningMsg, kConfigCategory);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("exec failed:"))) << warnings.first().toStdString();
}

// --- remove -----------------------------------------------------------------

TEST_F(VenueRepositoryTest, RemoveDeletesEveryRowOfTheVenueOnly)
{
    const QString hall = addVenue(QStringLiteral("Hall"));
    furnish(hall);
    furnish(m_active);
    const QStringList activeRows = [&] {
        QStringList all;
        for (const QString &table : VenueRepository::venueTables())
            all << venueLines(table, m_active);
        return all;
    }();

    ASSERT_TRUE(repo().remove(hall));

    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM venue WHERE id = ?"), {hall}).toInt(), 0);
    for (const QString &table : VenueRepository::venueTables())
        EXPECT_TRUE(venueLines(table, hall).isEmpty()) << table.toStdString();
    QStringList stillThere;
    for (const QString &table : VenueRepository::venueTables())
        stillThere << venueLines(table, m_active);
    EXPECT_EQ(stillThere, activeRows);
    // Content shared by every venue stays.
    EXPECT_EQ(count(m_arena, QStringLiteral("canvas")), 1);
    EXPECT_EQ(count(m_arena, QStringLiteral("bus")), 1);
}

TEST_F(VenueRepositoryTest, RemoveRefusesTheActiveVenueAndUnknownIds)
{
    furnish(m_active);
    const QStringList before = everything();
    int reported = 0;
    const auto released = [&](const QStringList &) { ++reported; };

    EXPECT_FALSE(repo().remove(m_active, released));
    EXPECT_FALSE(repo().remove(QStringLiteral("no-such-venue"), released));
    EXPECT_FALSE(repo().remove(QString(), released));

    EXPECT_EQ(everything(), before);
    EXPECT_EQ(reported, 0);
}

// --- activation, fingerprints, list ----------------------------------------

TEST_F(VenueRepositoryTest, SetActiveSwitchesAndStampsTheLastUseInUtc)
{
    const QString hall = addVenue(QStringLiteral("Hall"));

    // A zone far from UTC, so that a local-time stamp would show.
    const QByteArray previousZone = qgetenv("TZ");
    qputenv("TZ", "HVX-9");
    tzset();
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const bool switched = repo().setActive(hall);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    const QString stamp = value(QStringLiteral("SELECT last_used_at FROM venue WHERE id = ?"), {hall}).toString();
    const std::optional<VenueInfo> listed = [&]() -> std::optional<VenueInfo> {
        for (const VenueInfo &info : repo().list()) {
            if (info.id == hall)
                return info;
        }
        return std::nullopt;
    }();
    if (previousZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", previousZone);
    tzset();

    ASSERT_TRUE(switched);
    EXPECT_EQ(activeVenueId(m_arena), hall);
    ASSERT_TRUE(listed.has_value());
    EXPECT_TRUE(listed->active);
    EXPECT_EQ(listed->lastUsed.timeSpec(), Qt::UTC);
    EXPECT_GE(listed->lastUsed, before) << stamp.toStdString();
    EXPECT_LE(listed->lastUsed, after) << stamp.toStdString();

    // Activating the active venue stamps it again; an unknown id changes nothing.
    run(QStringLiteral("UPDATE venue SET last_used_at = '2000-01-01 00:00:00' WHERE id = ?"), {hall});
    EXPECT_TRUE(repo().setActive(hall));
    EXPECT_NE(value(QStringLiteral("SELECT last_used_at FROM venue WHERE id = ?"), {hall}).toString(),
              QStringLiteral("2000-01-01 00:00:00"));
    const QStringList unchanged = everything();
    EXPECT_FALSE(repo().setActive(QStringLiteral("no-such-venue")));
    EXPECT_FALSE(repo().setActive(QString()));
    EXPECT_EQ(everything(), unchanged);
}

TEST_F(VenueRepositoryTest, MatchingVenuePrefersTheMostRecentlyUsed)
{
    struct Case
    {
        const char *name;
        const char *firstUsed;  // nullptr: never used
        const char *secondUsed; // nullptr: never used
        int expected;           // 0 first, 1 second
    };
    const Case cases[] = {
        {"second used later", "2025-03-01 18:30:00", "2025-03-02 08:00:00", 1},
        {"first used later", "2025-03-02 08:00:00", "2025-03-01 18:30:00", 0},
        {"only the second used", nullptr, "2024-01-01 00:00:00", 1},
        {"only the first used", "2024-01-01 00:00:00", nullptr, 0},
        {"neither used: the older row", nullptr, nullptr, 0},
        {"same time: the older row", "2025-03-01 18:30:00", "2025-03-01 18:30:00", 0},
    };
    const auto stamp = [](const char *text) { return text ? QVariant(QString::fromLatin1(text)) : QVariant(); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString fingerprint = QStringLiteral("fp-") + QString::fromLatin1(c.name);
        const QString ids[] = {addVenue(QStringLiteral("A")), addVenue(QStringLiteral("B"))};
        ASSERT_TRUE(repo().setHardwareFingerprint(ids[0], fingerprint));
        ASSERT_TRUE(repo().setHardwareFingerprint(ids[1], fingerprint));
        run(QStringLiteral("UPDATE venue SET last_used_at = ? WHERE id = ?"), {stamp(c.firstUsed), ids[0]});
        run(QStringLiteral("UPDATE venue SET last_used_at = ? WHERE id = ?"), {stamp(c.secondUsed), ids[1]});

        EXPECT_EQ(repo().matchingVenueId(fingerprint), ids[c.expected]);
    }
    EXPECT_TRUE(repo().matchingVenueId(QString()).isEmpty());
    EXPECT_TRUE(repo().matchingVenueId(QStringLiteral("fp-unknown")).isEmpty());
}

TEST_F(VenueRepositoryTest, SetHardwareFingerprintStoresNullForEmpty)
{
    const QString hall = addVenue(QStringLiteral("Hall"));
    EXPECT_TRUE(repo().setHardwareFingerprint(hall, QStringLiteral("fp-1")));
    EXPECT_EQ(value(QStringLiteral("SELECT typeof(hardware_fingerprint) || ':' || hardware_fingerprint FROM venue "
                                   "WHERE id = ?"),
                    {hall})
                  .toString(),
              QStringLiteral("text:fp-1"));
    EXPECT_TRUE(repo().setHardwareFingerprint(hall, QString()));
    EXPECT_EQ(value(QStringLiteral("SELECT typeof(hardware_fingerprint) FROM venue WHERE id = ?"), {hall}).toString(),
              QStringLiteral("null"));
    EXPECT_FALSE(repo().setHardwareFingerprint(QStringLiteral("no-such-venue"), QStringLiteral("fp-1")));
}

TEST_F(VenueRepositoryTest, ListShowsVenuesOldestFirstWithCountsAndLastUse)
{
    // The seeded venue is now the newest; "Early" and "Also early" share a
    // creation time and keep their insertion order.
    const QString early = addVenue(QStringLiteral("Early"));
    const QString alsoEarly = addVenue(QStringLiteral("Also early"));
    run(QStringLiteral("UPDATE venue SET created_at = '2020-01-01 00:00:00' WHERE id IN (?, ?)"), {early, alsoEarly});
    const QString server = playServers(early).value(0);
    addOutput(early, QStringLiteral("o-1"), 0);
    addOutput(early, QStringLiteral("o-2"), 3);
    addOutput(early, QStringLiteral("o-3"), 2);
    addAssignment(early, QStringLiteral("o-1"), server, QStringLiteral("qt:HDMI-1"));
    addAssignment(early, QStringLiteral("o-2"), server, QStringLiteral("alsa:hw0#1"));
    run(QStringLiteral("UPDATE venue SET last_used_at = '2025-03-01 18:30:00' WHERE id = ?"), {early});

    QList<std::pair<int, QString>> asked;
    const VenueRepository withTest(m_arena, [&](int kind, const QString &address) {
        asked.append({kind, address});
        return address == QLatin1String("qt:HDMI-1") || kind == 2;
    });
    const QList<VenueInfo> venues = withTest.list();

    ASSERT_EQ(venues.size(), 3);
    EXPECT_EQ(venues[0].id, early);
    EXPECT_EQ(venues[1].id, alsoEarly);
    EXPECT_EQ(venues[2].id, m_active);

    EXPECT_EQ(venues[0].name, QStringLiteral("Early"));
    EXPECT_EQ(venues[0].outputCount, 3);
    EXPECT_EQ(venues[0].attachedCount, 2);
    EXPECT_FALSE(venues[0].active);
    EXPECT_EQ(venues[0].lastUsed, QDateTime(QDate(2025, 3, 1), QTime(18, 30), Qt::UTC));
    EXPECT_EQ(venues[0].lastUsed.timeSpec(), Qt::UTC);
    EXPECT_EQ(venues[0].lastUsed.time(), QTime(18, 30)) << "the clock time is taken as UTC, not converted";

    EXPECT_EQ(venues[1].outputCount, 0);
    EXPECT_EQ(venues[1].attachedCount, 0);
    EXPECT_FALSE(venues[1].lastUsed.isValid()) << "never activated";
    EXPECT_TRUE(venues[2].active);

    // An output without assignment is asked about with an empty address.
    EXPECT_TRUE(asked.contains(std::pair<int, QString>{2, QString()}));
    EXPECT_EQ(asked.size(), 3);

    for (const VenueInfo &info : repo().list())
        EXPECT_EQ(info.attachedCount, 0) << "without a test nothing counts as attached";
}

} // namespace
