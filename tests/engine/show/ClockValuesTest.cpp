#include "engine/show/ClockValues.h"

#include <gtest/gtest.h>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using show::ClockDirection;
using show::ClockFormat;
using show::ClockKey;
using show::ClockSegment;
using show::OverlayClock;

constexpr qint64 kMs = 1'000'000;
constexpr qint64 kSecond = 1000 * kMs;
constexpr auto kUp = ClockDirection::CountUp;
constexpr auto kDown = ClockDirection::CountDown;

TEST(FormatClock, RoundsTowardWhatTheClockHasStillToShow)
{
    const struct
    {
        qint64 valueNs;
        ClockFormat format;
        int tenthsBelow;
        ClockDirection direction;
        const char *text;
    } cases[] = {
        // A count-down reaches 0:00 only at zero; a count-up shows a second
        // only once it has passed.
        {59'010 * kMs, ClockFormat::Auto, 0, kDown, "1:00"},
        {59'990 * kMs, ClockFormat::Auto, 0, kUp, "0:59"},
        // Tenths below 10 s.
        {9'950 * kMs, ClockFormat::Auto, 10, kDown, "0:10"},
        {9'900 * kMs, ClockFormat::Auto, 10, kDown, "9.9"},
        {50 * kMs, ClockFormat::Auto, 10, kDown, "0.1"},
        {0, ClockFormat::Auto, 10, kDown, "0.0"},
        {9'950 * kMs, ClockFormat::Auto, 10, kUp, "9.9"},
        {10 * kSecond, ClockFormat::Auto, 10, kUp, "0:10"},
        {0, ClockFormat::Auto, 0, kUp, "0:00"},
        {9'900 * kMs, ClockFormat::Auto, 0, kDown, "0:10"}, // 0 never shows tenths
        // Hours only from a full hour in "auto"; minutes never wrap in mm:ss.
        {3600 * kSecond, ClockFormat::Auto, 0, kUp, "1:00:00"},
        {3599 * kSecond, ClockFormat::Auto, 0, kUp, "59:59"},
        {100 * 60 * kSecond, ClockFormat::PaddedMinutesSeconds, 0, kUp, "100:00"},
        {125 * 60 * kSecond, ClockFormat::MinutesSeconds, 0, kUp, "125:00"},
        {5 * kSecond, ClockFormat::HoursMinutesSeconds, 0, kUp, "0:00:05"},
        {5 * kSecond, ClockFormat::PaddedMinutesSeconds, 0, kUp, "00:05"},
        {5 * kSecond, ClockFormat::MinutesSeconds, 0, kUp, "0:05"},
        {5 * kSecond, ClockFormat::Seconds, 0, kUp, "5"},
        {75 * kSecond, ClockFormat::Seconds, 0, kUp, "75"},
        {3725 * kSecond, ClockFormat::HoursMinutesSeconds, 0, kDown, "1:02:05"},
        {5 * kSecond, static_cast<ClockFormat>(9), 0, kUp, "0:05"}, // unknown: as "auto"
        // Tenths never show minutes or hours.
        {65 * kSecond, ClockFormat::Auto, 100, kUp, "65.0"},
        {12'300 * kMs, ClockFormat::Auto, 3600, kDown, "12.3"},
        // Negative values show as zero.
        {-5 * kSecond, ClockFormat::Auto, 0, kUp, "0:00"},
        {-1, ClockFormat::Auto, 10, kDown, "0.0"},
        {-1, ClockFormat::Seconds, 0, kDown, "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(show::formatClock(c.valueNs, c.format, c.tenthsBelow, c.direction), QString::fromUtf8(c.text));
    }
}

TEST(ClockValueAt, ReadsTheSegmentInForce)
{
    const OverlayClock empty;
    EXPECT_EQ(show::clockValueAt(empty, 5 * kSecond), 0);
    EXPECT_FALSE(show::clockRunningAt(empty, 5 * kSecond));

    OverlayClock down{kDown, {{10 * kSecond, true, 3 * kSecond}, {20 * kSecond, false, 7 * kSecond}}};
    OverlayClock up{kUp, {{0, true, -2 * kSecond}}};
    const struct
    {
        const OverlayClock *clock;
        qint64 tNs;
        qint64 value;
        bool running;
    } cases[] = {
        {&down, 0, 3 * kSecond, false}, // before the first segment: its value, stopped
        {&down, 10 * kSecond, 3 * kSecond, true},
        {&down, 12 * kSecond, 1 * kSecond, true},
        {&down, 13 * kSecond - 1, 1, true},
        {&down, 13 * kSecond, 0, false}, // stops at the instant it reaches zero
        {&down, 15 * kSecond, 0, false}, // and never goes below it
        {&down, 25 * kSecond, 7 * kSecond, false},
        {&up, 1 * kSecond, -1 * kSecond, true}, // a count-up grows through zero
        {&up, 5 * kSecond, 3 * kSecond, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tNs);
        EXPECT_EQ(show::clockValueAt(*c.clock, c.tNs), c.value);
        EXPECT_EQ(show::clockRunningAt(*c.clock, c.tNs), c.running);
    }
}

TEST(ClockTextSchedule, CountDownWithTenthsChangesEverySecondThenEveryTenth)
{
    const OverlayClock clock{kDown, {{0, true, 12 * kSecond}}};
    const auto steps = show::clockTextSchedule(clock, ClockKey{"match", ClockFormat::Auto, 10}, 0, 14 * kSecond);

    std::vector<show::ClockTextStep> expected = {
        {0, "0:12"}, {1 * kSecond, "0:11"}, {2 * kSecond, "0:10"}};
    for (int tenth = 99; tenth >= 0; --tenth)
        expected.push_back({12 * kSecond - tenth * 100 * kMs, QStringLiteral("%1.%2").arg(tenth / 10).arg(tenth % 10)});
    ASSERT_EQ(steps.size(), 103u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].atNs, expected[i].atNs);
        EXPECT_EQ(steps[i].text, expected[i].text);
    }
}

TEST(ClockTextSchedule, ListsOnlyChangesOfTheText)
{
    const ClockKey auto0{"c", ClockFormat::Auto, 0};

    // Nothing changes in the range: one entry, at its start.
    const OverlayClock stopped{kUp, {{0, false, 42 * kSecond}}};
    const auto still = show::clockTextSchedule(stopped, auto0, 5 * kSecond, 60 * kSecond);
    ASSERT_EQ(still.size(), 1u);
    EXPECT_EQ(still[0].atNs, 5 * kSecond);
    EXPECT_EQ(still[0].text, "0:42");

    // A new segment with the same text adds nothing; a running count-up
    // changes on its whole seconds, counted from its own value.
    const OverlayClock up{kUp,
                          {{0, false, 500 * kMs}, {2 * kSecond, false, 700 * kMs}, {3 * kSecond, true, 700 * kMs}}};
    const auto counting = show::clockTextSchedule(up, auto0, 0, 5 * kSecond);
    ASSERT_EQ(counting.size(), 3u);
    EXPECT_EQ(counting[0].atNs, 0);
    EXPECT_EQ(counting[0].text, "0:00");
    EXPECT_EQ(counting[1].atNs, 3 * kSecond + 300 * kMs);
    EXPECT_EQ(counting[1].text, "0:01");
    EXPECT_EQ(counting[2].atNs, 4 * kSecond + 300 * kMs);
    EXPECT_EQ(counting[2].text, "0:02");

    // A negative count-up shows zero until it passes its first second.
    const OverlayClock negative{kUp, {{0, true, -1500 * kMs}}};
    const auto rising = show::clockTextSchedule(negative, auto0, 0, 3 * kSecond);
    ASSERT_EQ(rising.size(), 2u);
    EXPECT_EQ(rising[1].atNs, 2500 * kMs);
    EXPECT_EQ(rising[1].text, "0:01");

    // A count-down that has reached zero ends the schedule.
    const OverlayClock down{kDown, {{0, true, 2 * kSecond}}};
    const auto ending = show::clockTextSchedule(down, auto0, 0, std::numeric_limits<qint64>::max());
    ASSERT_EQ(ending.size(), 3u);
    EXPECT_EQ(ending[2].atNs, 2 * kSecond);
    EXPECT_EQ(ending[2].text, "0:00");
}

TEST(ParseClockKey, AcceptsANameOrNameFormatAndTenths)
{
    const auto bare = show::parseClockKey("match");
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, (ClockKey{"match", ClockFormat::Auto, 0}));

    const struct
    {
        const char *key;
        ClockFormat format;
        int tenths;
    } accepted[] = {
        {"match#mm:ss@10", ClockFormat::PaddedMinutesSeconds, 10},
        {"match#auto@0", ClockFormat::Auto, 0},
        {"match#h:mm:ss@2147483647", ClockFormat::HoursMinutesSeconds, 2147483647},
        {"match#m:ss@007", ClockFormat::MinutesSeconds, 7},
        {"match#ss@1", ClockFormat::Seconds, 1},
    };
    for (const auto &c : accepted) {
        SCOPED_TRACE(c.key);
        const auto key = show::parseClockKey(QString::fromUtf8(c.key));
        ASSERT_TRUE(key);
        EXPECT_EQ(*key, (ClockKey{"match", c.format, c.tenths}));
    }
    for (const char *refused : {"", "#ss@1", "a#ss", "a#SS@1", "a#ss@", "a#ss@-1", "a#ss@+1", "a#ss@ 1",
                                "a#ss@2147483648", "a#ss@99999999999999999999", "a#@1", "a#", "a#ss@1.5", "a#ss@1#x",
                                "a#ss@\u0661"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(show::parseClockKey(QString::fromUtf8(refused)));
    }
}

} // namespace
