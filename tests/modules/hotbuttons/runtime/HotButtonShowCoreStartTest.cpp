// Starting and resuming runs, fading other buttons, pre-load hints and audio
// routing, against the show recorder.
#include "tests/modules/hotbuttons/runtime/ShowCoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace showcoretest;
using Calls = std::vector<std::string>;

namespace {

class ShowCoreStartTest : public ::testing::Test, public CoreFixture
{
};

TEST_F(ShowCoreStartTest, FreshRunsSubmitUnderOneCoreWideSerial)
{
    press(3, planOf(3, {videoClaim(3, "intro"), audioClaim(3)}));
    press(5, planOf(5, {audioClaim(5)}));
    EXPECT_EQ(calls(), (Calls{"submit slot_3:intro#1", "submit slot_3:audio#1", "submit slot_5:audio#2"}));
    EXPECT_EQ(takeMirrors(), (QStringList{"3 active #1 [slot_3:intro,slot_3:audio] start",
                                          "5 active #1 [slot_5:audio] start"}));
    EXPECT_EQ(show.submitted.first().source.id, QStringLiteral("slot_3:intro"));

    // A press on a playing slot stops it without a fade time; the next one
    // starts a new run.
    core.trigger(3, false);
    core.trigger(3, false);
    EXPECT_EQ(calls(), (Calls{"release slot_3:intro#1 now", "release slot_3:audio#1 now", "submit slot_3:intro#3",
                              "submit slot_3:audio#3"}));
    EXPECT_EQ(takeMirrors(), (QStringList{"3 - #1 [] stop", "3 active #2 [slot_3:intro,slot_3:audio] start"}));
}

TEST_F(ShowCoreStartTest, APressOnAPausedSlotResumesClaimsAndPlays)
{
    press(3, planOf(3, {videoClaim(3, "intro"), audioClaim(3)}));
    onAir(QStringLiteral("slot_3:intro#1"));
    onAir(QStringLiteral("slot_3:audio#1"));
    core.pause(3);
    calls();
    takeMirrors();
    EXPECT_EQ(takePlays(), (QStringList{"start m-slot_3:intro", "start m-slot_3:audio", "interrupt", "interrupt"}));

    core.trigger(3, false);
    EXPECT_EQ(calls(), (Calls{"resume slot_3:intro#1", "resume slot_3:audio#1"}));
    EXPECT_EQ(takePlays(), (QStringList{"resume", "resume"}));
    EXPECT_EQ(takeMirrors(), QStringList{"3 active #1 [slot_3:intro,slot_3:audio] resume"});
}

TEST_F(ShowCoreStartTest, PlansWithoutClaims)
{
    struct Case
    {
        const char *name;
        bool hasVisual;
        bool hasAudio;
        QString mirror;
    };
    const Case cases[] = {
        {"nothing to play: a run without claims", false, false, "active #1 [] start"},
        {"video that could not be claimed", true, false, "- [] inactive"},
        // Nothing would sound and nothing would ever end the run.
        {"audio that could not be claimed", false, true, "- [] inactive"},
    };
    int slot = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HotButtonShowCore::Plan plan = planOf(slot, {});
        plan.hasVisual = c.hasVisual;
        plan.hasAudio = c.hasAudio;
        plan.fadeOthers = true;
        press(slot, plan);
        EXPECT_EQ(takeMirrors(), QStringList{QStringLiteral("%1 ").arg(slot) + c.mirror});
        EXPECT_TRUE(calls().empty());
        ++slot;
    }
}

TEST_F(ShowCoreStartTest, WithoutAShowOnlyStateIsKept)
{
    HotButtonShowCore alone(nullptr, nullptr);
    QStringList effects;
    QObject::connect(&alone, &HotButtonShowCore::stateChanged, &context, [&](int, const QVariantMap &m) {
        effects << m.value("effect").toString() + QStringLiteral(" %1").arg(m.value("counter").toInt());
    });
    alone.setPlan(1, planOf(1, {audioClaim(1)}));
    alone.start(1);
    alone.pauseFaded(1, 0);
    alone.start(1);
    alone.stop(1);
    alone.start(1);
    EXPECT_EQ(effects, (QStringList{"start 1", "pause 1", "resume 1", "stop 1", "start 2"}));
}

TEST_F(ShowCoreStartTest, FadeOthersStopsOnlyFadableButtonsOnSharedBuses)
{
    HotButtonShowCore::Plan playing = planOf(2, {audioClaim(2)});
    HotButtonShowCore::Plan paused = planOf(3, {audioClaim(3)});
    paused.fadeOut = false;
    HotButtonShowCore::Plan unfadable = planOf(4, {audioClaim(4)});
    unfadable.letFade = false;
    HotButtonShowCore::Plan otherBus = planOf(6, {audioClaim(6, {QStringLiteral("aux")})});
    otherBus.busIds = {QStringLiteral("aux")};
    press(2, playing);
    press(3, paused);
    core.pause(3);
    press(4, unfadable);
    press(6, otherBus);
    calls();
    takeSignals();

    HotButtonShowCore::Plan starter = planOf(1, {audioClaim(1)});
    starter.fadeOthers = true;
    starter.busIds = {QString(), QStringLiteral("main")};
    press(1, starter);
    Calls made = calls();
    std::sort(made.begin() + 1, made.end());
    EXPECT_EQ(made, (Calls{"submit slot_1:audio#5", "release slot_2:audio#1 now fade 500",
                           "release slot_3:audio#2 now fade 0"}));
    QStringList announced = takeSignals();
    std::sort(announced.begin(), announced.end() - 1);
    EXPECT_EQ(announced, (QStringList{"stopAnnounced slot_2", "stopAnnounced slot_3", "fadeOthers slot_1 ,main"}));

    // A starter without a designated audio source fades nothing.
    HotButtonShowCore::Plan silent = planOf(7, {videoClaim(7, "v")});
    silent.fadeOthers = true;
    press(7, silent);
    EXPECT_EQ(calls(), Calls{"submit slot_7:v#6"});
    EXPECT_TRUE(takeSignals().isEmpty());
}

TEST_F(ShowCoreStartTest, HintWaitsForTheAudioClaimAndItsUnload)
{
    show::SourceSpec spec;
    spec.id = QStringLiteral("slot_2");
    press(2, planOf(2, {audioClaim(2)}));
    core.setAudioLoaded(2, true);
    calls();
    core.hint(2, spec);
    EXPECT_TRUE(calls().empty());

    core.stop(2);
    EXPECT_EQ(calls(), (Calls{"release slot_2:audio#1 now fade 500"}));
    core.setAudioLoaded(2, false);
    EXPECT_EQ(calls(), Calls{"prepare hb:slot_2 slot_2"});

    // An empty hint only drops the pre-load.
    core.hint(2, std::nullopt);
    EXPECT_EQ(calls(), Calls{"prepare hb:slot_2 "});
}

TEST_F(ShowCoreStartTest, AudioRoutingAndLoopReachOnlyAHeldAudioClaim)
{
    core.routeAudio(4, {QStringLiteral("aux")});
    core.continueFromLoop(4);
    EXPECT_TRUE(calls().empty());
    press(4, planOf(4, {videoClaim(4, "v"), audioClaim(4)}));
    calls();
    core.routeAudio(4, {QStringLiteral("aux")});
    core.continueFromLoop(4);
    EXPECT_EQ(calls(), (Calls{"route slot_4:audio#1 [aux]", "continue slot_4:audio#1"}));
}

TEST_F(ShowCoreStartTest, OpenPlaysMatchTheSlotExactly)
{
    press(3, planOf(3, {videoClaim(3, "v")}));
    press(30, planOf(30, {videoClaim(30, "v")}));
    onAir(QStringLiteral("slot_3:v#1"));
    onAir(QStringLiteral("slot_30:v#2"));
    EXPECT_EQ(core.openPlays(3).size(), 1);
    EXPECT_EQ(core.openPlays(30).size(), 1);
    EXPECT_NE(core.openPlays(3), core.openPlays(30));
}

} // namespace
