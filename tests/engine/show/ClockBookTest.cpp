#include "engine/show/ClockBook.h"

#include "engine/show/ClockValues.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace show {
inline void PrintTo(const ClockSegment &segment, std::ostream *os)
{
    *os << "{" << segment.atNs << ", " << (segment.running ? "running" : "stopped") << ", " << segment.valueNs << "}";
}
} // namespace show

namespace {

using show::ClockBook;
using show::ClockChange;
using show::ClockDirection;
using show::ClockSegment;
using show::ClockSpec;

constexpr qint64 kMs = 1'000'000;
constexpr qint64 kSecond = 1000 * kMs;
const ClockSpec kUp{ClockDirection::CountUp, {}};
const ClockSpec kDown{ClockDirection::CountDown, {}};

// The warnings logged while it lives.
class Warnings
{
public:
    Warnings()
    {
        std::lock_guard lock(s_mutex);
        s_current = this;
        m_previous = qInstallMessageHandler(&Warnings::handle);
    }
    ~Warnings()
    {
        std::lock_guard lock(s_mutex);
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    std::vector<std::string> lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        std::lock_guard lock(s_mutex);
        if (s_current && type == QtWarningMsg)
            s_current->lines.push_back(message.toStdString());
    }
    static inline std::mutex s_mutex;
    static inline Warnings *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

std::vector<ClockSegment> segmentsOf(const ClockBook &book, const QString &name)
{
    return book.clocks().value(name).segments;
}

ClockChange running(bool on)
{
    ClockChange change;
    change.running = on;
    return change;
}

ClockChange valued(qint64 valueNs, std::optional<bool> on = std::nullopt)
{
    ClockChange change;
    change.value = valueNs;
    change.running = on;
    return change;
}

TEST(ClockBook, RefusesAReferenceThatClosesACycle)
{
    ClockBook book;
    ASSERT_TRUE(book.define("A", ClockSpec{ClockDirection::CountUp, "B"}, 0, true, 0));
    const auto before = book.clocks();

    Warnings warnings;
    EXPECT_FALSE(book.define("B", ClockSpec{ClockDirection::CountUp, "A"}, 0, true, 0));
    EXPECT_EQ(warnings.lines, std::vector<std::string>{"show: clock B refused: its reference A closes a cycle"});
    EXPECT_FALSE(book.contains("B"));
    EXPECT_EQ(book.clocks(), before);

    // A chain that loops elsewhere does not pass through the new clock.
    ASSERT_TRUE(book.define("C", ClockSpec{ClockDirection::CountUp, "A"}, 0, true, 0));
    EXPECT_FALSE(book.define("A", ClockSpec{ClockDirection::CountUp, "C"}, 0, true, 0));
    EXPECT_FALSE(book.define("S", ClockSpec{ClockDirection::CountUp, "S"}, 0, true, 0));
}

TEST(ClockBook, AClockRunsOnlyWhileItsReferenceRuns)
{
    ClockBook book;
    ASSERT_TRUE(book.define("penalty", ClockSpec{ClockDirection::CountDown, "match"}, 60 * kSecond, true, 0));
    EXPECT_EQ(segmentsOf(book, "penalty"), (std::vector<ClockSegment>{{0, false, 60 * kSecond}}));
    EXPECT_FALSE(show::clockRunningAt(book.clocks().value("penalty"), 5 * kSecond));

    ASSERT_TRUE(book.define("match", kUp, 0, true, 10 * kSecond));
    ASSERT_TRUE(book.set("match", running(false), 30 * kSecond));
    const show::OverlayClock penalty = book.clocks().value("penalty");
    EXPECT_EQ(penalty.direction, ClockDirection::CountDown);
    EXPECT_EQ(show::clockValueAt(penalty, 15 * kSecond), 55 * kSecond);
    EXPECT_TRUE(show::clockRunningAt(penalty, 15 * kSecond));
    EXPECT_EQ(show::clockValueAt(penalty, 40 * kSecond), 40 * kSecond);
    EXPECT_FALSE(show::clockRunningAt(penalty, 40 * kSecond));
}

TEST(ClockBook, ACountDownStopsAtZeroOnTheInstant)
{
    ClockBook book;
    ASSERT_TRUE(book.define("shot", kDown, 5 * kSecond, true, 2 * kSecond));
    EXPECT_EQ(segmentsOf(book, "shot"),
              (std::vector<ClockSegment>{{2 * kSecond, true, 5 * kSecond}, {7 * kSecond, false, 0}}));
}

TEST(ClockBook, ChangesPlannedForOneInstantApplyInPlannedOrderAsOneSegment)
{
    const struct
    {
        const char *name;
        bool stopFirst;
        ClockSegment atTen;
    } cases[] = {
        {"stop then start at 3 s", true, {10 * kSecond, true, 3 * kSecond}},
        {"start at 3 s then stop", false, {10 * kSecond, false, 3 * kSecond}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClockBook book;
        ASSERT_TRUE(book.define("c", kUp, 0, true, 0));
        if (c.stopFirst) {
            ASSERT_TRUE(book.set("c", running(false), 10 * kSecond));
            ASSERT_TRUE(book.set("c", valued(3 * kSecond, true), 10 * kSecond));
        } else {
            ASSERT_TRUE(book.set("c", valued(3 * kSecond, true), 10 * kSecond));
            ASSERT_TRUE(book.set("c", running(false), 10 * kSecond));
        }
        EXPECT_EQ(segmentsOf(book, "c"), (std::vector<ClockSegment>{{0, true, 0}, c.atTen}));
    }
}

TEST(ClockBook, AStopAndAStartThatChangeNothingAddNoSegment)
{
    ClockBook book;
    ASSERT_TRUE(book.define("c", kUp, 0, true, 0));
    ASSERT_TRUE(book.set("c", running(false), 10 * kSecond));
    ASSERT_TRUE(book.set("c", running(true), 10 * kSecond));
    ClockChange adjust;
    adjust.adjustNs = -20 * kSecond; // never below zero
    ASSERT_TRUE(book.set("c", adjust, 15 * kSecond));
    EXPECT_EQ(segmentsOf(book, "c"), (std::vector<ClockSegment>{{0, true, 0}, {15 * kSecond, true, 0}}));
}

TEST(ClockBook, RedefiningDropsWhatWasPlannedFromThenOn)
{
    ClockBook book;
    ASSERT_TRUE(book.define("c", kUp, 0, true, 0));
    ASSERT_TRUE(book.set("c", running(false), 5 * kSecond));
    ASSERT_TRUE(book.set("c", valued(50 * kSecond, true), 20 * kSecond));
    ASSERT_TRUE(book.define("c", kUp, 100 * kSecond, false, 10 * kSecond));

    ASSERT_EQ(book.entries().value("c").planned.size(), 1u);
    EXPECT_EQ(book.entries().value("c").planned.front().atNs, 5 * kSecond);
    EXPECT_EQ(segmentsOf(book, "c"), (std::vector<ClockSegment>{{0, true, 0},
                                                                {5 * kSecond, false, 5 * kSecond},
                                                                {10 * kSecond, false, 100 * kSecond}}));
}

TEST(ClockBook, TurningACountUpIntoACountDownStartsItsSegmentsAfresh)
{
    ClockBook book;
    ASSERT_TRUE(book.define("c", kUp, 0, true, 0));
    ASSERT_TRUE(book.define("c", kDown, 30 * kSecond, true, 10 * kSecond));
    const show::OverlayClock clock = book.clocks().value("c");
    EXPECT_EQ(clock.direction, ClockDirection::CountDown);
    EXPECT_EQ(clock.segments,
              (std::vector<ClockSegment>{{10 * kSecond, true, 30 * kSecond}, {40 * kSecond, false, 0}}));
}

TEST(ClockBook, CompactingKeepsEveryValueFromItsTimeOn)
{
    ClockBook book;
    ASSERT_TRUE(book.define("match", kUp, 0, true, 0));
    ASSERT_TRUE(book.set("match", running(false), 12 * kSecond));
    ASSERT_TRUE(book.set("match", running(true), 18 * kSecond));
    ASSERT_TRUE(book.define("penalty", ClockSpec{ClockDirection::CountDown, "match"}, 10 * kSecond, true, 4 * kSecond));
    ASSERT_TRUE(book.define("shot", kDown, 8 * kSecond, true, 5 * kSecond));
    ASSERT_TRUE(book.set("shot", valued(24 * kSecond), 30 * kSecond));
    ASSERT_TRUE(book.define("later", kUp, 0, true, 40 * kSecond));
    ASSERT_TRUE(book.define("gone", kUp, 0, true, 0));
    ASSERT_TRUE(book.remove("gone", 6 * kSecond));

    const auto before = book.clocks();
    const qint64 at = 15 * kSecond;
    book.compact(at);
    EXPECT_EQ(book.startNs(), at);
    EXPECT_FALSE(book.entries().contains("gone"));
    EXPECT_EQ(book.entries().value("match").eras.size(), 1u);
    EXPECT_EQ(book.entries().value("later").eras.front().atNs, 40 * kSecond);

    const auto after = book.clocks();
    ASSERT_EQ(after.keys().size(), before.keys().size());
    for (const QString &name : before.keys()) {
        SCOPED_TRACE(name.toStdString());
        for (qint64 t = at; t <= 60 * kSecond; t += 250 * kMs) {
            EXPECT_EQ(show::clockValueAt(after.value(name), t), show::clockValueAt(before.value(name), t)) << t;
            EXPECT_EQ(show::clockRunningAt(after.value(name), t), show::clockRunningAt(before.value(name), t)) << t;
        }
    }
}

TEST(ClockBook, AChangeDatedBeforeTheBookStartsAppliesAtItsStart)
{
    const struct
    {
        const char *name;
        ClockSpec spec;
        bool running;
        ClockChange change;
        qint64 valueAtStart;
    } cases[] = {
        {"running count-up makes up the time", kUp, true, valued(10 * kSecond), 13 * kSecond},
        {"running count-down loses it", kDown, true, valued(10 * kSecond), 7 * kSecond},
        {"stopped clock keeps the value", kUp, false, valued(10 * kSecond), 10 * kSecond},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClockBook book;
        ASSERT_TRUE(book.define("c", c.spec, 100 * kSecond, c.running, 0));
        book.compact(20 * kSecond);

        Warnings warnings;
        ASSERT_TRUE(book.set("c", c.change, 17 * kSecond));
        EXPECT_EQ(warnings.lines,
                  std::vector<std::string>{"show: clock c change 3000000000 ns before the book's start applies at it"});
        const auto planned = book.entries().value("c").planned;
        ASSERT_EQ(planned.size(), 1u);
        EXPECT_EQ(planned.front().atNs, 20 * kSecond);
        EXPECT_EQ(planned.front().change.value, c.valueAtStart);
        EXPECT_EQ(show::clockValueAt(book.clocks().value("c"), 20 * kSecond), c.valueAtStart);
    }
}

TEST(ClockBook, RemovingAClock)
{
    ClockBook book;
    // Only eras from the removal on: the clock goes entirely.
    ASSERT_TRUE(book.define("later", kUp, 0, true, 10 * kSecond));
    EXPECT_TRUE(book.remove("later", 5 * kSecond));
    EXPECT_FALSE(book.contains("later"));
    EXPECT_FALSE(book.entries().contains("later"));

    // An earlier history stays until the book is compacted past it.
    ASSERT_TRUE(book.define("c", kUp, 0, true, 0));
    ASSERT_TRUE(book.set("c", running(false), 20 * kSecond));
    EXPECT_TRUE(book.remove("c", 10 * kSecond));
    EXPECT_FALSE(book.contains("c"));
    EXPECT_FALSE(book.clocks().contains("c"));
    EXPECT_TRUE(book.entries().value("c").planned.empty());

    EXPECT_FALSE(book.remove("c", 30 * kSecond));
    EXPECT_FALSE(book.set("c", running(true), 30 * kSecond));
    EXPECT_FALSE(book.set("never", running(true), 0));
    EXPECT_FALSE(book.remove("never", 0));

    // Defined again later, it stands where the new definition puts it.
    ASSERT_TRUE(book.define("c", kDown, 5 * kSecond, false, 40 * kSecond));
    EXPECT_TRUE(book.contains("c"));
    EXPECT_EQ(segmentsOf(book, "c").back(), (ClockSegment{40 * kSecond, false, 5 * kSecond}));
    EXPECT_EQ(show::clockValueAt(book.clocks().value("c"), 50 * kSecond), 5 * kSecond);
}

} // namespace
