// Stops, timed stops, pauses, the ends of sources and runs, and the removal
// of runs, against the show recorder.
#include "tests/modules/hotbuttons/runtime/ShowCoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace showcoretest;
using Calls = std::vector<std::string>;

namespace {

class ShowCoreStopTest : public ::testing::Test, public CoreFixture
{
};

TEST_F(ShowCoreStopTest, AStopFadesOnlyTheAudioClaim)
{
    press(2, planOf(2, {videoClaim(2, "v"), streamClaim(2, "s", "cam"), audioClaim(2)}));
    calls();
    core.stopFaded(2, 700, show::Timing{});
    EXPECT_EQ(calls(), (Calls{"release slot_2:v#1 now", "release slot_2:s#1 now", "release slot_2:audio#1 now fade 700"}));
    EXPECT_EQ(takeSignals(), QStringList{"stopAnnounced slot_2"});
    // A stop of an idle slot does nothing.
    core.stop(2);
    EXPECT_TRUE(calls().empty());
}

TEST_F(ShowCoreStopTest, ATimedStopTakesEffectAtItsTimeUnlessTheSlotStartedAgain)
{
    press(2, planOf(2, {audioClaim(2)}));
    takeMirrors();
    calls();
    core.stopFaded(2, std::nullopt, showtest::at(110 * kSecond));
    EXPECT_EQ(calls(), Calls{"release slot_2:audio#1 at 110000000000"});
    EXPECT_TRUE(takeMirrors().isEmpty());
    advanceTo(110 * kSecond);
    EXPECT_EQ(takeMirrors(), QStringList{"2 - #1 [] stop"});

    // Started again before the time: the earlier release comes forward and
    // the stale check leaves the new run alone.
    core.start(2);
    core.stopFaded(2, std::nullopt, showtest::at(120 * kSecond));
    calls();
    core.start(2);
    EXPECT_EQ(calls(), (Calls{"release slot_2:audio#2 now", "submit slot_2:audio#3"}));
    advanceTo(120 * kSecond);
    EXPECT_EQ(takeMirrors().last(), QStringLiteral("2 active #3 [slot_2:audio] start"));
}

TEST_F(ShowCoreStopTest, APauseDuringATimedStopDoesNotInterruptPlays)
{
    press(2, planOf(2, {videoClaim(2, "v"), audioClaim(2)}));
    onAir(QStringLiteral("slot_2:v#1"));
    core.stopFaded(2, std::nullopt, showtest::at(110 * kSecond));
    takePlays();
    core.pauseFaded(2, 300);
    EXPECT_TRUE(takePlays().isEmpty());
    EXPECT_EQ(takeMirrors().last(), QStringLiteral("2 - paused #1 [] pause"));

    // Without a pending stop a pause interrupts the plays and fades only the
    // audio claim.
    press(3, planOf(3, {videoClaim(3, "v"), audioClaim(3)}));
    onAir(QStringLiteral("slot_3:v#2"));
    takePlays();
    calls();
    core.pauseFaded(3, 300);
    EXPECT_EQ(calls(), (Calls{"pause slot_3:v#2", "pause slot_3:audio#2 fade 300"}));
    EXPECT_EQ(takePlays(), QStringList{"interrupt"});
}

TEST_F(ShowCoreStopTest, TheLastRunEndingSourceEndsTheRun)
{
    press(2, planOf(2, {videoClaim(2, "v"), audioClaim(2)}));
    calls();
    takeMirrors();
    // Not on air yet: its end does not count.
    emit show.sourcePlaybackEnded(QStringLiteral("slot_2:v"));
    EXPECT_TRUE(calls().empty());

    onAir(QStringLiteral("slot_2:v#1"));
    emit show.sourcePlaybackEnded(QStringLiteral("slot_2:v"));
    EXPECT_EQ(calls(), Calls{"release slot_2:v#1 now"});
    EXPECT_EQ(takeMirrors(), QStringList{"2 active #1 [slot_2:audio] "});

    emit show.sourcePlaybackEnded(QStringLiteral("slot_2"));
    EXPECT_EQ(calls(), Calls{"release slot_2:audio#1 now"});
    EXPECT_EQ(takeMirrors(), (QStringList{"2 active #1 [] ", "2 - #1 [] stop"}));
    EXPECT_EQ(takeSignals(), (QStringList{"stopAnnounced slot_2", "ended 2"}));
}

TEST_F(ShowCoreStopTest, AHeldStreamKeepsTheRunGoing)
{
    press(2, planOf(2, {videoClaim(2, "v"), streamClaim(2, "s", "cam")}));
    onAir(QStringLiteral("slot_2:v#1"));
    calls();
    emit show.sourcePlaybackEnded(QStringLiteral("slot_2:v"));
    EXPECT_EQ(calls(), Calls{"release slot_2:v#1 now"});
    EXPECT_EQ(takeMirrors().last(), QStringLiteral("2 active #1 [slot_2:s] "));
    EXPECT_FALSE(takeSignals().contains(QStringLiteral("ended 2")));

    core.releaseStream(QStringLiteral("other"));
    EXPECT_TRUE(calls().empty());
    core.releaseStream(QStringLiteral("cam"));
    EXPECT_EQ(calls(), Calls{"release slot_2:s#1 now"});
}

TEST_F(ShowCoreStopTest, StopAllAndFadeOutAllSkipIdleSlots)
{
    for (const bool fade : {false, true}) {
        SCOPED_TRACE(fade);
        press(2, planOf(2, {audioClaim(2)}));
        press(4, planOf(4, {audioClaim(4)}));
        core.stop(4);
        calls();
        fade ? core.fadeOutAll() : core.stopAll();
        const Calls made = calls();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made.front().substr(made.front().size() - (fade ? 8 : 6)), fade ? "fade 500" : "fade 0");
        EXPECT_EQ(made.front().rfind("release slot_2:audio#", 0), 0u);
    }
    takeMirrors();
    core.pauseAll();
    QStringList paused = takeMirrors();
    std::sort(paused.begin(), paused.end());
    EXPECT_EQ(paused, (QStringList{"2 - #2 [] pause", "4 - #2 [] pause"}));
}

TEST_F(ShowCoreStopTest, EndRunsFromForgetsLaterSlots)
{
    for (const int slot : {2, 5, 9})
        press(slot, planOf(slot, {audioClaim(slot)}));
    core.stop(9);
    calls();
    takeSignals();
    takeMirrors();
    core.endRunsFrom(5);
    EXPECT_EQ(calls(), Calls{"release slot_5:audio#2 now fade 0"});
    EXPECT_EQ(takeSignals(), QStringList{"stopAnnounced slot_5"});
    EXPECT_EQ(takeMirrors(), (QStringList{"5 - #1 [] stop", "5 - [] stop", "9 - [] stop"}));
    // Slot 2 plays on; 5 starts afresh without a plan.
    core.trigger(2, false);
    core.start(5);
    EXPECT_EQ(takeMirrors(), (QStringList{"2 - #1 [] stop", "5 active #1 [] start"}));
}

TEST_F(ShowCoreStopTest, CountersAndRunStatesReset)
{
    press(2, planOf(2, {audioClaim(2)}));
    takeMirrors();
    core.resetCounter(2);
    core.resetCounter(2);
    core.resetCounter(7);
    EXPECT_EQ(takeMirrors(), QStringList{"2 active [slot_2:audio] "});
    core.resetRunStates(1);
    EXPECT_EQ(takeMirrors(), QStringList{"2 - [slot_2:audio] "});
}

} // namespace
