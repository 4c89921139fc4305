#include "modules/core/persistence/DirectorSettings.h"
#include "modules/core/persistence/VenueClock.h"
#include "modules/core/persistence/VenueRepository.h"

#include "VenueTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace persistence_test;
using namespace venue_test;

namespace {

class VenueClockTest : public VenueFixture
{
protected:
    VenueRepository repo() { return VenueRepository(m_arena, {}); }
};

// --- clock ------------------------------------------------------------------

TEST(VenueClockModeRuleTest, KeepsOnlyTheExactKnownModes)
{
    const std::pair<const char *, const char *> cases[] = {
        {"internal", "internal"}, {"device", "device"}, {"auto", "auto"},     {"Device", "auto"},
        {"INTERNAL", "auto"},     {" device", "auto"},  {"", "auto"},         {"word clock", "auto"},
    };
    for (const auto &[given, expected] : cases)
        EXPECT_EQ(venueClockMode(QString::fromLatin1(given)), QString::fromLatin1(expected)) << given;
    EXPECT_EQ(venueClockMode(QString()), QStringLiteral("auto"));
}

TEST_F(VenueClockTest, ClockReadsAndWritesThroughTheModeRule)
{
    const QString hall = addVenue(QStringLiteral("Hall"));
    const QString stored = QStringLiteral("SELECT clock_mode || '|' || clock_device_id FROM venue WHERE id = ?");

    EXPECT_EQ(repo().clock(hall), (VenueClock{QStringLiteral("auto"), QString()}));

    run(QStringLiteral("UPDATE venue SET clock_mode = 'Device', clock_device_id = 'd1' WHERE id = ?"), {hall});
    EXPECT_EQ(repo().clock(hall), (VenueClock{QStringLiteral("auto"), QStringLiteral("d1")}));

    EXPECT_TRUE(repo().setClock(hall, {QStringLiteral("Internal"), QStringLiteral("d2")}));
    EXPECT_EQ(value(stored, {hall}).toString(), QStringLiteral("auto|d2"));

    EXPECT_TRUE(repo().setClock(hall, {QStringLiteral("internal"), QStringLiteral("d3")}));
    EXPECT_EQ(value(stored, {hall}).toString(), QStringLiteral("internal|d3")) << "the device is kept";
    EXPECT_EQ(repo().clock(hall), (VenueClock{QStringLiteral("internal"), QStringLiteral("d3")}));

    EXPECT_TRUE(repo().setClock(hall, {QStringLiteral("device"), QString()}));
    EXPECT_EQ(value(QStringLiteral("SELECT typeof(clock_device_id) || ':' || clock_device_id FROM venue WHERE id = ?"),
                    {hall})
                  .toString(),
              QStringLiteral("text:"));

    EXPECT_EQ(repo().clock(QStringLiteral("no-such-venue")), (VenueClock{QStringLiteral("auto"), QString()}));
    EXPECT_FALSE(repo().setClock(QStringLiteral("no-such-venue"), {QStringLiteral("device"), QStringLiteral("d")}));
}

// --- the one-time copy of the console's clock choice ------------------------

struct ClockImportCase
{
    const char *name;
    std::optional<QString> mode;     // "audioClock.mode" in director.db
    std::optional<QString> deviceId; // "audioClock.deviceId"
    bool legacyImported;             // "legacyImported" present
    std::optional<VenueClock> copied; // every venue's clock afterwards; none: unchanged
    int marked;                      // clock_imported afterwards
};

class VenueClockImportTest : public VenueFixture, public ::testing::WithParamInterface<ClockImportCase>
{
protected:
    void SetUp() override
    {
        VenueFixture::SetUp();
        m_hall = seedVenue(m_arena, QStringLiteral("Hall"));
        ASSERT_TRUE(VenueRepository(m_arena, {}).setClock(m_hall, {QStringLiteral("internal"), QStringLiteral("old")}));
    }

    QList<VenueClock> clocks() const
    {
        const VenueRepository repo(m_arena, {});
        return {repo.clock(m_active), repo.clock(m_hall)};
    }

    int marked() const
    {
        return scalar(m_arena, QStringLiteral("SELECT clock_imported FROM arena_settings WHERE id = 1")).toInt();
    }

    void setConsole(const std::optional<QString> &mode, const std::optional<QString> &deviceId, bool legacyImported)
    {
        DirectorSettings settings(m_director);
        if (mode) {
            ASSERT_TRUE(settings.setValue(QStringLiteral("audioClock.mode"), *mode));
        }
        if (deviceId) {
            ASSERT_TRUE(settings.setValue(QStringLiteral("audioClock.deviceId"), *deviceId));
        }
        if (legacyImported) {
            ASSERT_TRUE(settings.setValue(QStringLiteral("legacyImported"), QStringLiteral("1")));
        }
    }

    QString m_hall;
};

TEST_P(VenueClockImportTest, CopiesTheConsoleChoiceIntoEveryVenueOnce)
{
    const ClockImportCase &c = GetParam();
    setConsole(c.mode, c.deviceId, c.legacyImported);
    const QList<VenueClock> before = clocks();

    EXPECT_TRUE(importVenueClockOnce(m_arena, m_director));

    if (c.copied) {
        EXPECT_EQ(clocks(), (QList<VenueClock>{*c.copied, *c.copied}));
    } else {
        EXPECT_EQ(clocks(), before);
    }
    EXPECT_EQ(marked(), c.marked);
    // The console settings stay where they were.
    EXPECT_EQ(DirectorSettings(m_director).contains(QStringLiteral("audioClock.mode")), c.mode.has_value());
}

const VenueClock kDeviceOne{QStringLiteral("device"), QStringLiteral("dev-1")};

INSTANTIATE_TEST_SUITE_P(
    Console, VenueClockImportTest,
    ::testing::Values(
        ClockImportCase{"mode and device", QStringLiteral("device"), QStringLiteral("dev-1"), false, kDeviceOne, 1},
        ClockImportCase{"device only", std::nullopt, QStringLiteral("dev-2"), false,
                        VenueClock{QStringLiteral("auto"), QStringLiteral("dev-2")}, 1},
        ClockImportCase{"mode in another case", QStringLiteral("Device"), std::nullopt, false,
                        VenueClock{QStringLiteral("auto"), QString()}, 1},
        ClockImportCase{"internal only", QStringLiteral("internal"), std::nullopt, true,
                        VenueClock{QStringLiteral("internal"), QString()}, 1},
        ClockImportCase{"nothing yet: wait for the older settings", std::nullopt, std::nullopt, false, std::nullopt, 0},
        ClockImportCase{"older settings arrived without a clock", std::nullopt, std::nullopt, true, std::nullopt, 1}),
    [](const ::testing::TestParamInfo<ClockImportCase> &info) { return std::to_string(info.index); });

TEST_F(VenueClockImportTest, SecondCallChangesNothing)
{
    setConsole(QStringLiteral("device"), QStringLiteral("dev-1"), false);
    ASSERT_TRUE(importVenueClockOnce(m_arena, m_director));
    ASSERT_EQ(clocks(), (QList<VenueClock>{kDeviceOne, kDeviceOne}));

    // The operator changes one venue's clock, and the console settings change.
    ASSERT_TRUE(VenueRepository(m_arena, {}).setClock(m_hall, {QStringLiteral("internal"), QString()}));
    setConsole(QStringLiteral("auto"), QStringLiteral("dev-9"), true);
    const QList<VenueClock> before = clocks();

    EXPECT_TRUE(importVenueClockOnce(m_arena, m_director));
    EXPECT_EQ(clocks(), before);
    EXPECT_EQ(marked(), 1);
}

TEST_F(VenueClockImportTest, FailureChangesNothingAndIsTriedAgain)
{
    setConsole(QStringLiteral("device"), QStringLiteral("dev-1"), false);
    const QList<VenueClock> before = clocks();
    run(QStringLiteral("CREATE TRIGGER refuse_mark BEFORE UPDATE OF clock_imported ON arena_settings "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    EXPECT_FALSE(importVenueClockOnce(m_arena, m_director));
    EXPECT_EQ(clocks(), before) << "the venue update is rolled back with the mark";
    EXPECT_EQ(marked(), 0);

    run(QStringLiteral("DROP TRIGGER refuse_mark"));
    EXPECT_TRUE(importVenueClockOnce(m_arena, m_director));
    EXPECT_EQ(clocks(), (QList<VenueClock>{kDeviceOne, kDeviceOne}));
}

TEST_F(VenueClockImportTest, MissingSettingsRowGivesFalse)
{
    setConsole(QStringLiteral("device"), QStringLiteral("dev-1"), false);
    run(QStringLiteral("DELETE FROM arena_settings"));
    const QList<VenueClock> before = clocks();

    EXPECT_FALSE(importVenueClockOnce(m_arena, m_director));
    EXPECT_EQ(clocks(), before);
}

} // namespace
