// The show's named clocks on a clock the test sets: when a change takes
// effect, which changes are announced and when, and what the overlays get.

#include "tests/engine/show/ShowTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace showtest;

// Every clock announcement as one line.
class ClockLog
{
public:
    explicit ClockLog(show::Show &s)
    {
        QObject::connect(&s, &show::Show::clockChanged, &m_context,
                         [this](const QString &name, qint64 atNs, bool running, qint64 valueNs) {
                             lines.push_back(text(name) + " at " + std::to_string(atNs) + (running ? " running " : " stopped ")
                                             + std::to_string(valueNs));
                         });
        QObject::connect(&s, &show::Show::clockRemoved, &m_context,
                         [this](const QString &name) { lines.push_back("removed " + text(name)); });
    }
    std::vector<std::string> take() { return std::exchange(lines, {}); }

    std::vector<std::string> lines;

private:
    QObject m_context;
};

std::string changed(const char *name, qint64 atNs, bool running, qint64 valueNs)
{
    return std::string(name) + " at " + std::to_string(atNs) + (running ? " running " : " stopped ")
           + std::to_string(valueNs);
}

const show::ClockSpec kUp{};
const QString kMatch = QStringLiteral("match");

show::ClockChange start()
{
    show::ClockChange change;
    change.running = true;
    return change;
}

// A fixture with a log of the clock announcements, on fake canvases at 50 Hz.
struct ClockFixture : ShowFixture
{
    ClockFixture()
        : ShowFixture(Parts{true, false, true, true})
        , clocks(s())
    {
    }
    // A clip on canvas "a", on air.
    void putACanvasOnAir()
    {
        s().submit({claimOf(QStringLiteral("c1"), directortest::mediaSpec(QStringLiteral("m")), {out("canvas:a")})});
        emit video.sourceReady("m");
        ASSERT_NE(live("c1"), nullptr);
    }
    ClockLog clocks;
};

TEST(ShowClocks, AChangeMadeNowTakesEffectOnTheLiveCanvasesNextFrame)
{
    for (const bool onAir : {false, true}) {
        SCOPED_TRACE(onAir ? "a canvas on air" : "nothing on air");
        ClockFixture f;
        if (onAir)
            f.putACanvasOnAir();
        f.nowNs += 7 * kMs; // off the frame grid
        const qint64 now = f.nowNs;
        // At least one 20 ms frame ahead, on the canvases' grid.
        const qint64 stamp = onAir ? now - 7 * kMs + 40 * kMs : now;

        f.s().defineClock(kMatch, kUp, 0, true);
        if (onAir) {
            EXPECT_TRUE(f.clocks.lines.empty()) << "announced before the frame that shows it";
            f.advanceTo(stamp - 1);
            EXPECT_TRUE(f.clocks.lines.empty());
            f.advanceTo(stamp);
        }
        EXPECT_EQ(f.clocks.take(), (std::vector<std::string>{changed("match", stamp, true, 0)}));
    }
}

TEST(ShowClocks, PlannedChangesAreAnnouncedWhenTheyComeInNameOrder)
{
    ClockFixture f;
    const qint64 t0 = f.nowNs;
    f.s().defineClock(QStringLiteral("shot"), kUp, 0, false);
    f.s().defineClock(QStringLiteral("game"), kUp, 5 * kSecond, false);
    EXPECT_EQ(f.clocks.take(), (std::vector<std::string>{changed("shot", t0, false, 0), changed("game", t0, false, 5 * kSecond)}));

    f.s().setClock(QStringLiteral("shot"), start(), at(t0 + 3 * kSecond));
    f.s().setClock(QStringLiteral("game"), start(), at(t0 + 3 * kSecond));
    EXPECT_TRUE(f.clocks.lines.empty());
    f.advanceTo(t0 + 3 * kSecond - 1);
    EXPECT_TRUE(f.clocks.lines.empty());
    f.advanceTo(t0 + 3 * kSecond);
    EXPECT_EQ(f.clocks.take(), (std::vector<std::string>{changed("game", t0 + 3 * kSecond, true, 5 * kSecond),
                                                          changed("shot", t0 + 3 * kSecond, true, 0)}));
    f.advanceTo(t0 + 10 * kSecond);
    EXPECT_TRUE(f.clocks.lines.empty());
}

TEST(ShowClocks, AChangeDatedInThePastIsAnnouncedOnlyWhenItChangesWhatShowsNow)
{
    ClockFixture f;
    const qint64 t0 = f.nowNs;
    f.s().defineClock(kMatch, kUp, 0, true);
    f.clocks.take();
    f.advanceTo(t0 + 10 * kSecond);

    // Starting a running clock five seconds ago shows the same now.
    f.s().setClock(kMatch, start(), at(t0 + 5 * kSecond));
    EXPECT_TRUE(f.clocks.lines.empty());

    // A second added five seconds ago: the value continues from then on.
    show::ClockChange add;
    add.adjustNs = kSecond;
    f.s().setClock(kMatch, add, at(t0 + 5 * kSecond));
    EXPECT_EQ(f.clocks.take(), (std::vector<std::string>{changed("match", t0 + 5 * kSecond, true, 6 * kSecond)}));
}

TEST(ShowClocks, RedefiningAClockAsItStandsIsSilent)
{
    ClockFixture f;
    const qint64 t0 = f.nowNs;
    f.s().defineClock(kMatch, kUp, 0, true);
    f.clocks.take();
    f.advanceTo(t0 + 3 * kSecond);
    const std::size_t handed = f.overlays.clocks.size();

    f.s().defineClock(kMatch, kUp, 3 * kSecond, true);
    EXPECT_TRUE(f.clocks.lines.empty());
    ASSERT_GT(f.overlays.clocks.size(), handed);
    EXPECT_EQ(f.overlays.clocks.back().value(kMatch).segments.size(), 1u);

    // A different value is a visible change.
    f.s().defineClock(kMatch, kUp, 9 * kSecond, true);
    EXPECT_EQ(f.clocks.take(), (std::vector<std::string>{changed("match", t0 + 3 * kSecond, true, 9 * kSecond)}));
}

TEST(ShowClocks, UnknownAndRemovedClocksAreRefusedAndANewDefinitionIsAnnouncedAfresh)
{
    ClockFixture f;
    const qint64 t0 = f.nowNs;
    {
        directortest::DefaultWarnings warnings;
        f.s().setClock(QStringLiteral("nothing"), start(), {});
        EXPECT_EQ(warnings.lines(), (std::vector<std::string>{"show: setClock on unknown clock nothing"}));
    }
    f.s().defineClock(kMatch, kUp, 0, false);
    f.s().removeClock(kMatch);
    f.s().removeClock(kMatch);
    EXPECT_EQ(f.clocks.take(), (std::vector<std::string>{changed("match", t0, false, 0), "removed match"}));
    EXPECT_FALSE(f.overlays.clocks.back().contains(kMatch));
    {
        directortest::DefaultWarnings warnings;
        f.s().setClock(kMatch, start(), {});
        EXPECT_EQ(warnings.lines(), (std::vector<std::string>{"show: setClock on unknown clock match"}));
    }

    // The same definition as before the removal is news again.
    f.s().defineClock(kMatch, kUp, 0, false);
    EXPECT_EQ(f.clocks.take(), (std::vector<std::string>{changed("match", t0, false, 0)}));
}

TEST(ShowClocks, TheOverlaysGetTheClocksAfterEveryChangeWithoutOldHistory)
{
    ClockFixture f;
    const qint64 t0 = f.nowNs;
    f.s().defineClock(kMatch, kUp, 0, false);
    ASSERT_EQ(f.overlays.clocks.size(), 1u);
    f.s().setClock(kMatch, start(), at(t0 + kSecond));
    f.s().setClock(kMatch, {false, std::nullopt, 0}, at(t0 + 2 * kSecond));
    f.s().setClock(kMatch, start(), at(t0 + 4 * kSecond));
    ASSERT_EQ(f.overlays.clocks.size(), 4u);
    EXPECT_EQ(f.overlays.clocks.back().value(kMatch).segments.size(), 4u);

    // At 3.5 s the segment in force 1 s earlier began at 2 s: what began
    // before it is of no use to any frame still to be drawn.
    f.advanceTo(t0 + 3'500 * kMs);
    show::ClockChange add;
    add.adjustNs = kSecond;
    f.s().setClock(kMatch, add, at(t0 + 5 * kSecond));
    const std::vector<show::ClockSegment> &segments = f.overlays.clocks.back().value(kMatch).segments;
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.front().atNs, t0 + 2 * kSecond);
    EXPECT_EQ(segments.back().atNs, t0 + 5 * kSecond);
}

} // namespace
