// Sources through the facade: the life cycle each source follows, loads that
// fail, and transport requests as the engine receives them.
#include "tests/engine/bridge/FacadeTestSupport.h"

#include "engine/audioengine/Ramp.h"
#include "engine/bridge/AudioBridgeOutput.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using facadetest::FacadeHarness;
using facadetest::WarningCapture;
using ctl::SourceState;

constexpr int kRate = 48000;

class AudioBridgeSources : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(harness.bridge->start()); }

    engine::AudioBridge &bridge() { return *harness.bridge; }
    std::vector<std::string> states() const { return harness.log->only("state"); }

    FacadeHarness harness;
};

// --- the life cycle -------------------------------------------------------

struct LifeCycleCase
{
    const char *name;
    // Applied to source "a" after it was loaded.
    std::function<void(engine::AudioBridge &)> steps;
    SourceState finalState;
    // State signals after the load's two.
    std::vector<std::string> changes;
};

class AudioBridgeLifeCycle : public AudioBridgeSources, public ::testing::WithParamInterface<LifeCycleCase>
{
};

TEST_P(AudioBridgeLifeCycle, FollowsTheTransitionTable)
{
    const LifeCycleCase &c = GetParam();
    ASSERT_TRUE(harness.loadTone("a"));
    EXPECT_EQ(states(), (std::vector<std::string>{"state a Empty->Loading", "state a Loading->Ready"}));
    harness.log->clear();

    c.steps(bridge());

    EXPECT_EQ(bridge().sourceState("a"), c.finalState);
    EXPECT_EQ(states(), c.changes);
}

const std::vector<LifeCycleCase> kLifeCycleCases = {
    {"play", [](auto &b) { EXPECT_TRUE(b.play("a", 0, 0)); }, SourceState::Playing, {"state a Ready->Playing"}},
    {"play_twice_emits_once",
     [](auto &b) {
         EXPECT_TRUE(b.play("a", 0, 0));
         EXPECT_TRUE(b.play("a", 0, 0));
     },
     SourceState::Playing,
     {"state a Ready->Playing"}},
    {"pause_then_play_resumes",
     [](auto &b) {
         b.play("a", 0, 0);
         EXPECT_TRUE(b.pause("a", 0, 0));
         EXPECT_TRUE(b.play("a", 0, 0));
     },
     SourceState::Playing,
     {"state a Ready->Playing", "state a Playing->Paused", "state a Paused->Playing"}},
    {"pause_of_ready_is_refused", [](auto &b) { EXPECT_FALSE(b.pause("a", 0, 0)); }, SourceState::Ready, {}},
    {"stop_without_fade_is_immediate",
     [](auto &b) {
         b.play("a", 0, 0);
         b.stop("a", 0, 0);
     },
     SourceState::Ready,
     {"state a Ready->Playing", "state a Playing->Ready"}},
    {"stop_with_fade_goes_through_stopping",
     [](auto &b) {
         b.play("a", 0, 0);
         b.stop("a", 500, 0);
     },
     SourceState::Stopping,
     {"state a Ready->Playing", "state a Playing->Stopping"}},
    {"play_during_a_stop_fade_takes_it_back",
     [](auto &b) {
         b.play("a", 0, 0);
         b.stop("a", 500, 0);
         EXPECT_TRUE(b.play("a", 0, 0));
     },
     SourceState::Playing,
     {"state a Ready->Playing", "state a Playing->Stopping", "state a Stopping->Playing"}},
    {"stop_of_paused_with_fade_is_a_plain_stop",
     [](auto &b) {
         b.play("a", 0, 0);
         b.pause("a", 0, 0);
         b.stop("a", 500, 0);
     },
     SourceState::Ready,
     {"state a Ready->Playing", "state a Playing->Paused", "state a Paused->Ready"}},
    {"play_from_ready_plays",
     [](auto &b) { EXPECT_TRUE(b.playFrom("a", 1'000'000'000)); },
     SourceState::Playing,
     {"state a Ready->Playing"}},
    {"seek_and_continue_only_while_playing",
     [](auto &b) {
         EXPECT_FALSE(b.seek("a", 1'000'000'000));
         EXPECT_FALSE(b.continueSource("a"));
         b.play("a", 0, 0);
         EXPECT_TRUE(b.seek("a", 1'000'000'000));
         EXPECT_TRUE(b.continueSource("a"));
     },
     SourceState::Playing,
     {"state a Ready->Playing"}},
    {"load_of_playing_source_reloads_through_loading",
     [](auto &b) {
         b.play("a", 0, 0);
         EXPECT_TRUE(b.loadSource("a", QString::fromStdString(facadetest::toneFile(1000)), {"music"}, 0.0, {}));
     },
     SourceState::Ready,
     {"state a Ready->Playing", "state a Playing->Loading", "state a Loading->Ready"}},
    {"unload_forgets", [](auto &b) { b.unloadSource("a"); }, SourceState::Empty, {"state a Ready->Empty"}},
};

INSTANTIATE_TEST_SUITE_P(Table, AudioBridgeLifeCycle, ::testing::ValuesIn(kLifeCycleCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AudioBridgeSources, LoadOfAStoppingSourceIsRefusedAndLeavesItStopping)
{
    WarningCapture warnings;
    ASSERT_TRUE(harness.loadTone("a"));
    bridge().play("a", 0, 0);
    bridge().stop("a", 500, 0);
    const std::uint32_t handle = bridge().handleFor("a");
    harness.log->clear();

    EXPECT_FALSE(harness.loadTone("a"));

    EXPECT_EQ(bridge().sourceState("a"), SourceState::Stopping);
    EXPECT_EQ(bridge().handleFor("a"), handle);
    EXPECT_TRUE(states().empty());
    EXPECT_EQ(warnings.lines(),
              std::vector<std::string>{"AudioBridge::loadSource: load is not legal for \"a\" in Stopping"});
}

TEST_F(AudioBridgeSources, LoadOfAPlayingSourceEmitsTheOldSourcesLastSpansUnderItsId)
{
    ASSERT_TRUE(harness.loadTone("a"));
    const std::uint32_t handle = bridge().handleFor("a");
    bridge().play("a", 0, 0);
    const timeline::PresentedSpan span{0, 1'000, 5'000, 6'000, timeline::SpanEnd::Stopped};
    audioengine::EngineTestAccess::queueSpan(harness.engine(), handle, span);
    harness.log->clear();

    ASSERT_TRUE(harness.loadTone("a", 1000));

    ASSERT_FALSE(harness.log->spans.empty());
    EXPECT_EQ(harness.log->spans.front(), span);
    EXPECT_EQ(harness.log->lines.front(), "span a 0..1000");
    EXPECT_EQ(states().back(), "state a Loading->Ready");
}

// --- loads that fail ----------------------------------------------------

struct FailedLoadCase
{
    const char *name;
    QString uri;
    QString fault;
    const char *warning; // empty: none expected
};

class AudioBridgeFailedLoad : public AudioBridgeSources, public ::testing::WithParamInterface<FailedLoadCase>
{
};

TEST_P(AudioBridgeFailedLoad, EndsInErrorWithADecodeFault)
{
    const FailedLoadCase &c = GetParam();
    WarningCapture warnings;

    EXPECT_FALSE(bridge().loadSource("a", c.uri, {"music"}, 0.0, {}));

    EXPECT_EQ(bridge().sourceState("a"), SourceState::Error);
    EXPECT_EQ(bridge().handleFor("a"), audioengine::kInvalidSource);
    EXPECT_EQ(states(), (std::vector<std::string>{"state a Empty->Loading", "state a Loading->Error"}));
    ASSERT_EQ(harness.log->faults.size(), 1u);
    const engine::EngineFault &fault = harness.log->faults[0];
    EXPECT_EQ(fault.component, QStringLiteral("a"));
    EXPECT_EQ(fault.kind, engine::EngineFault::Decode);
    EXPECT_FALSE(fault.warning);
    EXPECT_TRUE(fault.recoveredOnto.isEmpty());
    EXPECT_EQ(fault.message, c.fault);
    if (*c.warning) {
        EXPECT_EQ(warnings.lines(), std::vector<std::string>{c.warning});
    }

    // An Error source may be loaded again.
    EXPECT_TRUE(harness.loadTone("a"));
    EXPECT_EQ(bridge().sourceState("a"), SourceState::Ready);
}

const std::vector<FailedLoadCase> kFailedLoadCases = {
    {"network_scheme", "http://example.invalid/a.wav",
     "cannot resolve http://example.invalid/a.wav to a local path",
     "AudioBridge::loadSource: cannot resolve \"http://example.invalid/a.wav\" to a local path for \"a\""},
    {"missing_file", "/nonexistent/folder/a.wav", "failed to load /nonexistent/folder/a.wav", ""},
    {"missing_file_url", "file:///nonexistent/folder/b.wav", "failed to load file:///nonexistent/folder/b.wav", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, AudioBridgeFailedLoad, ::testing::ValuesIn(kFailedLoadCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AudioBridgeSources, UnknownBusesAreReportedButStillRequested)
{
    WarningCapture warnings;
    const std::string path = facadetest::toneFile(1000);

    ASSERT_TRUE(bridge().loadSource("a", QString::fromStdString(path), {"music", "nope"}, 0.0, {}));

    ASSERT_EQ(warnings.lines().size(), 1u);
    EXPECT_EQ(warnings.lines()[0], "AudioBridge::loadSource: \"a\" names bus(es) QList(\"nope\") this configuration "
                                   "lacks; the bridge has QList(\"music\", \"fx\") - skipped");
    ASSERT_NE(harness.slotOf("a"), nullptr);
    EXPECT_EQ(harness.slotOf("a")->busIds, (std::vector<std::string>{"music", "nope"}));
}

TEST_F(AudioBridgeSources, LoadRequestCarriesGainAndLoopSettings)
{
    engine::SourcePlayback playback;
    playback.loopCount = 3;
    ASSERT_TRUE(bridge().loadSource("a", QString::fromStdString(facadetest::toneFile(3000)), {"music"}, -6.0206,
                                    playback));

    audioengine::Engine::SourceSlot *slot = harness.slotOf("a");
    ASSERT_NE(slot, nullptr);
    EXPECT_NEAR(slot->trimGain, 0.5f, 1e-4f);
    EXPECT_EQ(slot->playCount, 3);
    EXPECT_TRUE(slot->wholeClipLoop);
    // The whole clip loops, ending one frame early.
    const std::int64_t durationNs = bridge().sourceDurationNs("a");
    ASSERT_GT(durationNs, 0);
    const std::vector<timeline::CuePoint> cues = engine::AudioBridgeTestAccess::cues(bridge(), "a");
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].kind, timeline::CuePoint::kLoopStart);
    EXPECT_EQ(cues[0].positionNs, 0);
    EXPECT_EQ(cues[1].kind, timeline::CuePoint::kLoopEnd);
    EXPECT_EQ(cues[1].positionNs, durationNs - 22'676);
    harness.flush();
    ASSERT_EQ(slot->cues.size(), 2u);
    EXPECT_EQ(slot->cues[1].positionNs, durationNs - 22'676);
}

// --- reloads ---------------------------------------------------------------

TEST_F(AudioBridgeSources, ReloadKeepsTheHandleAndGoesThroughLoading)
{
    ASSERT_TRUE(harness.loadTone("a", 3000));
    const std::uint32_t handle = bridge().handleFor("a");
    harness.log->clear();

    ASSERT_TRUE(bridge().reloadSource("a", QString::fromStdString(facadetest::toneFile(1000)), 0.0));

    EXPECT_EQ(bridge().handleFor("a"), handle);
    EXPECT_EQ(states(), (std::vector<std::string>{"state a Ready->Loading", "state a Loading->Ready"}));
    // The source keeps the buses it had.
    ASSERT_NE(harness.slotOf("a"), nullptr);
    EXPECT_EQ(harness.slotOf("a")->busIds, std::vector<std::string>{"music"});
}

TEST_F(AudioBridgeSources, ReloadFailures)
{
    EXPECT_FALSE(bridge().reloadSource("unknown", QString::fromStdString(facadetest::toneFile(1000)), 0.0));
    EXPECT_TRUE(harness.log->lines.empty());

    ASSERT_TRUE(harness.loadTone("a"));
    harness.log->clear();
    const QString missing = QStringLiteral("/nonexistent/folder/c.wav");
    EXPECT_FALSE(bridge().reloadSource("a", missing, 0.0));
    EXPECT_EQ(bridge().sourceState("a"), SourceState::Error);
    EXPECT_EQ(harness.log->lines,
              (std::vector<std::string>{"state a Ready->Loading", "state a Loading->Error",
                                        "fault a: failed to reload /nonexistent/folder/c.wav"}));

    ASSERT_TRUE(harness.loadTone("b"));
    bridge().play("b", 0, 0);
    bridge().stop("b", 500, 0);
    harness.log->clear();
    // Refused in Stopping, without a word.
    EXPECT_FALSE(bridge().reloadSource("b", QString::fromStdString(facadetest::toneFile(1000)), 0.0));
    EXPECT_TRUE(harness.log->lines.empty());
}

// --- transport as the engine receives it --------------------------------

TEST_F(AudioBridgeSources, TransportReachesTheEngineWithItsFadesAndTimes)
{
    ASSERT_TRUE(harness.loadTone("a"));
    audioengine::SourceTap *tap = harness.tapOf("a");
    ASSERT_NE(tap, nullptr);
    audioengine::Engine::SourceSlot *slot = harness.slotOf("a");

    const std::int64_t at = bridge().clockService().mediaNowNs() + 2'000'000'000;
    ASSERT_TRUE(bridge().play("a", 0, at));
    harness.flush();
    EXPECT_EQ(tap->startNs.load(), at);
    EXPECT_EQ(tap->preRamp.load(), (audioengine::Ramp{1.0f, 1.0f}));

    // A pause without a fade of its own takes 120 ms.
    ASSERT_TRUE(bridge().pause("a", -1, 0));
    harness.flush();
    ASSERT_TRUE(bridge().play("a", 40, 0));
    harness.flush();
    EXPECT_EQ(tap->preRamp.load(), (audioengine::Ramp{1.0f, audioengine::Ramp::stepFor(40, kRate)}));
    ASSERT_TRUE(bridge().pause("a", -1, 0));
    harness.flush();
    EXPECT_EQ(tap->preRamp.load(), (audioengine::Ramp{0.0f, audioengine::Ramp::stepFor(120, kRate)}));
    EXPECT_FALSE(slot->rewindPending.load());

    const std::uint64_t before = slot->transportCommands;
    ASSERT_TRUE(bridge().seek("a", 1'500'000'000));
    harness.flush();
    EXPECT_EQ(slot->transportCommands, before + 1);

    ASSERT_TRUE(bridge().play("a", 0, 0));
    bridge().stop("a", 500, 0);
    harness.flush();
    EXPECT_EQ(tap->preRamp.load(), (audioengine::Ramp{0.0f, audioengine::Ramp::stepFor(500, kRate)}));
    EXPECT_TRUE(slot->rewindPending.load());
}

TEST_F(AudioBridgeSources, StopFadeCompletesOnTheFirstPollAfterItsDeadline)
{
    ASSERT_TRUE(harness.loadTone("a"));
    bridge().play("a", 0, 0);
    bridge().stop("a", 500, 0);
    harness.log->clear();

    harness.clock.advance(499'000'000);
    bridge().completeFinishedStopFades();
    EXPECT_EQ(bridge().sourceState("a"), SourceState::Stopping);

    harness.clock.advance(1'000'000);
    bridge().pollPositions();
    EXPECT_EQ(bridge().sourceState("a"), SourceState::Ready);
    EXPECT_EQ(states(), std::vector<std::string>{"state a Stopping->Ready"});
}

TEST_F(AudioBridgeSources, ScheduledStopsMayOnlyComeForward)
{
    using Access = engine::AudioBridgeTestAccess;
    ASSERT_TRUE(harness.loadTone("a"));
    bridge().play("a", 0, 0);
    audioengine::SourceTap *tap = harness.tapOf("a");
    ASSERT_NE(tap, nullptr);

    const std::int64_t now = bridge().clockService().mediaNowNs();
    const std::int64_t nowMs = Access::monotonicNowMs(bridge());
    bridge().stop("a", 500, now + 2'000'000'000);
    EXPECT_EQ(bridge().sourceState("a"), SourceState::Stopping);
    EXPECT_EQ(Access::scheduledStopNs(bridge(), "a"), now + 2'000'000'000);
    EXPECT_NEAR(static_cast<double>(*Access::stopFadeDeadlineMs(bridge(), "a")), nowMs + 2500.0, 1.0);

    // Earlier: sent again, and the fade's end moves with it.
    bridge().stop("a", 500, now + 1'000'000'000);
    harness.flush();
    EXPECT_EQ(tap->switchNs.load(), now + 1'000'000'000);
    EXPECT_EQ(Access::scheduledStopNs(bridge(), "a"), now + 1'000'000'000);
    EXPECT_NEAR(static_cast<double>(*Access::stopFadeDeadlineMs(bridge(), "a")), nowMs + 1500.0, 1.0);

    // Later: the earlier stop stands.
    const std::uint64_t commands = harness.slotOf("a")->transportCommands;
    bridge().stop("a", 500, now + 3'000'000'000);
    harness.flush();
    EXPECT_EQ(harness.slotOf("a")->transportCommands, commands);
    EXPECT_EQ(Access::scheduledStopNs(bridge(), "a"), now + 1'000'000'000);
    EXPECT_EQ(bridge().sourceState("a"), SourceState::Stopping);
}

TEST_F(AudioBridgeSources, SourceSettingsReachTheEngine)
{
    ASSERT_TRUE(harness.loadTone("a"));
    audioengine::Engine::SourceSlot *slot = harness.slotOf("a");
    ASSERT_NE(slot, nullptr);

    bridge().setKnownDuration("a", 2'500'000'000);
    bridge().setCues("a", {{7, 100}, {1, 2'000'000'000}});
    bridge().setTempoPercent("a", 150);
    harness.flush();

    EXPECT_EQ(slot->knownDurationNs, 2'500'000'000);
    ASSERT_EQ(slot->cues.size(), 2u);
    // An unknown kind arrives as a cue in.
    EXPECT_EQ(slot->cues[0].kind, timeline::CuePoint::kCueIn);
    EXPECT_EQ(slot->cues[1].positionNs, 2'000'000'000);
    EXPECT_EQ(slot->tempoPercent, 150);

    EXPECT_TRUE(bridge().routeSource("a", {"fx"}));
    harness.flush();
    EXPECT_FALSE(bridge().routeSource("unknown", {"fx"}));
}

TEST_F(AudioBridgeSources, OperationsOnAnIdWithoutASourceChangeNothing)
{
    EXPECT_FALSE(bridge().play("x", 0, 0));
    EXPECT_FALSE(bridge().pause("x", 0, 0));
    bridge().stop("x", 500, 0);
    EXPECT_FALSE(bridge().seek("x", 0));
    EXPECT_FALSE(bridge().playFrom("x", 0));
    EXPECT_FALSE(bridge().continueSource("x"));
    bridge().setCues("x", {{0, 0}});
    bridge().setKnownDuration("x", 1);
    bridge().setTempoPercent("x", 50);
    bridge().unloadSource("x");
    EXPECT_TRUE(harness.log->lines.empty());
    EXPECT_EQ(bridge().sourceState("x"), SourceState::Empty);
    EXPECT_TRUE(bridge().loadedSourceIds().isEmpty());
}

} // namespace

namespace {

// The show's audio output drives the facade with the transition's fade and
// time: start plays, yield pauses or stops; without a facade nothing happens.
TEST_F(AudioBridgeSources, TheShowsAudioOutputPlaysPausesAndStopsThroughTheFacade)
{
    ASSERT_TRUE(harness.loadTone("later"));
    ASSERT_TRUE(harness.loadTone("now"));
    audioengine::SourceTap *later = harness.tapOf("later");
    audioengine::SourceTap *tap = harness.tapOf("now");
    ASSERT_NE(later, nullptr);
    ASSERT_NE(tap, nullptr);
    audioengine::Engine::SourceSlot *slot = harness.slotOf("now");
    engine::AudioBridgeOutput output(&bridge());

    const std::int64_t at = bridge().clockService().mediaNowNs() + 1'000'000'000;
    output.startContent("later", ctl::Transition{0, at});
    output.startContent("now", ctl::Transition{0, 0});
    harness.flush();
    EXPECT_EQ(later->startNs.load(), at);
    EXPECT_EQ(bridge().sourceState("now"), SourceState::Playing);

    output.yieldContent("now", ctl::Transition{80, 0}, true);
    harness.flush();
    EXPECT_EQ(tap->preRamp.load(), (audioengine::Ramp{0.0f, audioengine::Ramp::stepFor(80, kRate)}));
    EXPECT_FALSE(slot->rewindPending.load());

    output.startContent("now", ctl::Transition{0, 0});
    output.yieldContent("now", ctl::Transition{200, 0}, false);
    harness.flush();
    EXPECT_EQ(tap->preRamp.load(), (audioengine::Ramp{0.0f, audioengine::Ramp::stepFor(200, kRate)}));
    EXPECT_TRUE(slot->rewindPending.load());

    engine::AudioBridgeOutput detached(nullptr);
    const std::uint64_t before = slot->transportCommands;
    detached.startContent("now", ctl::Transition{});
    detached.yieldContent("now", ctl::Transition{}, false);
    harness.flush();
    EXPECT_EQ(slot->transportCommands, before);
}

} // namespace
