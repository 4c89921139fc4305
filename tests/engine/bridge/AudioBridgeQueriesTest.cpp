// The facade's queries (time left, time played, the current pass), its bus
// table and bus settings, devices, the clock reference and live sources.
#include "tests/engine/bridge/FacadeTestSupport.h"

#include "engine/audioengine/BusNode.h"
#include "engine/rt/SpscRing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using facadetest::FacadeHarness;
using audioengine::EngineTestAccess;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kOneFrameNs = 22'676;

class AudioBridgeQueries : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(harness.bridge->start()); }

    engine::AudioBridge &bridge() { return *harness.bridge; }
    std::int64_t durationOf(const QString &id) { return harness.engine().durationNs(bridge().handleFor(id)); }

    FacadeHarness harness;
};

TEST_F(AudioBridgeQueries, AnIdWithoutASourceHasNoPlayhead)
{
    EXPECT_EQ(bridge().sourcePositionNs("x"), -1);
    EXPECT_EQ(bridge().sourceDurationNs("x"), -1);
    EXPECT_EQ(bridge().sourceSectionIndex("x"), -1);
    EXPECT_EQ(bridge().sourceLoopIteration("x"), 0);
    EXPECT_EQ(bridge().sourceRemainingNs("x", false), std::nullopt);
    EXPECT_EQ(bridge().sourcePlayedSinceNs("x", 0, 0), 0);
    EXPECT_EQ(bridge().sourcePassSpan("x"), std::nullopt);
    EXPECT_EQ(bridge().handleFor("x"), audioengine::kInvalidSource);
    EXPECT_TRUE(bridge().sourceIdFor(1).isEmpty());
}

// --- time left on a source that is not playing ------------------------------------

struct RemainingCase
{
    const char *name;
    QList<engine::CueMarker> cues; // empty: none set
    std::int32_t loopCount;
    std::int32_t tempo;
    bool exitLoop;
    // From the file's duration D; none when the time left cannot be known.
    std::function<std::optional<std::int64_t>(std::int64_t)> expected;
};

class AudioBridgeRemaining : public AudioBridgeQueries, public ::testing::WithParamInterface<RemainingCase>
{
};

TEST_P(AudioBridgeRemaining, CountsFromTheStartOfTheFirstSection)
{
    const RemainingCase &c = GetParam();
    engine::SourcePlayback playback;
    playback.loopCount = c.loopCount;
    ASSERT_TRUE(harness.loadTone("a", 3000, playback));
    if (!c.cues.isEmpty())
        bridge().setCues("a", c.cues);
    bridge().setTempoPercent("a", c.tempo);
    const std::int64_t durationNs = durationOf("a");
    ASSERT_GT(durationNs, 0);

    EXPECT_EQ(bridge().sourceRemainingNs("a", c.exitLoop), c.expected(durationNs));
}

const std::vector<RemainingCase> kRemainingCases = {
    {"whole_file", {}, 1, 100, false, [](std::int64_t d) { return d; }},
    {"between_cue_in_and_out", {{0, kSecond / 2}, {1, 5 * kSecond / 2}}, 1, 100, false,
     [](std::int64_t) { return 2 * kSecond; }},
    {"double_tempo_halves_it", {{0, kSecond / 2}, {1, 5 * kSecond / 2}}, 1, 200, false,
     [](std::int64_t) { return kSecond; }},
    {"tempo_below_two_counts_as_one", {{1, kSecond}}, 1, 0, false, [](std::int64_t) { return 100 * kSecond; }},
    {"cue_loop_ahead_is_unknown", {{2, kSecond}, {3, 2 * kSecond}}, 1, 100, false,
     [](std::int64_t) { return std::nullopt; }},
    {"cue_loop_ahead_is_unknown_even_when_leaving_the_current", {{2, kSecond}, {3, 2 * kSecond}}, 1, 100, true,
     [](std::int64_t) { return std::nullopt; }},
    {"whole_clip_loop_adds_the_passes_to_come", {}, 3, 100, false,
     [](std::int64_t d) { return d + 2 * (d - kOneFrameNs); }},
    {"whole_clip_loop_left_now_plays_to_the_end", {}, 3, 100, true, [](std::int64_t d) { return d; }},
};

INSTANTIATE_TEST_SUITE_P(Table, AudioBridgeRemaining, ::testing::ValuesIn(kRemainingCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- time left, time played and the pass while playing ---------------------------

TEST_F(AudioBridgeQueries, WholeClipLoopWhilePlaying)
{
    engine::SourcePlayback playback;
    playback.loopCount = 3;
    ASSERT_TRUE(harness.loadTone("a", 3000, playback));
    const std::int64_t d = durationOf("a");
    ASSERT_TRUE(bridge().play("a", 0, 0));
    ASSERT_TRUE(harness.pumpUntil([&] { return bridge().sourcePositionNs("a") > 0; }));

    const std::int64_t position = bridge().sourcePositionNs("a");
    EXPECT_EQ(bridge().sourceSectionIndex("a"), 0);
    EXPECT_EQ(bridge().sourceLoopIteration("a"), 0);
    EXPECT_EQ(bridge().sourceRemainingNs("a", false), d - position + 2 * (d - kOneFrameNs));
    EXPECT_EQ(bridge().sourceRemainingNs("a", true), d - position);
    EXPECT_EQ(bridge().sourcePassSpan("a"), (engine::PassSpan{0, d - kOneFrameNs, 3}));
    EXPECT_EQ(bridge().sourcePlayedSinceNs("a", 0, 0), position);
    EXPECT_EQ(bridge().sourcePlayedSinceNs("a", position + 1, 0), 0);
}

TEST_F(AudioBridgeQueries, PassSpanFollowsTheCurrentSection)
{
    ASSERT_TRUE(harness.loadTone("a", 3000));
    EXPECT_EQ(bridge().sourcePassSpan("a"), (engine::PassSpan{0, durationOf("a"), 1}));

    bridge().setCues("a", {{0, kSecond / 2}, {2, kSecond}, {3, 2 * kSecond}});
    harness.flush();
    EXPECT_EQ(bridge().sourcePassSpan("a"), (engine::PassSpan{kSecond / 2, durationOf("a"), 1}));

    ASSERT_TRUE(bridge().playFrom("a", 1'200'000'000));
    ASSERT_TRUE(harness.pumpUntil([&] { return bridge().sourcePositionNs("a") >= 1'200'000'000; }));
    EXPECT_EQ(bridge().sourcePassSpan("a"), (engine::PassSpan{kSecond, 2 * kSecond, -1}));
    // Inside a cue loop that is not left: no end in sight.
    EXPECT_EQ(bridge().sourceRemainingNs("a", false), std::nullopt);
    const std::int64_t position = bridge().sourcePositionNs("a");
    EXPECT_EQ(bridge().sourceRemainingNs("a", true), durationOf("a") - position);
}

// --- buses ---------------------------------------------------------------------------

TEST_F(AudioBridgeQueries, BusTableFollowsAddsAndRemoves)
{
    EXPECT_EQ(bridge().busIds(), (QList<QString>{"music", "fx"}));
    EXPECT_FALSE(bridge().addBus(""));
    EXPECT_TRUE(bridge().addBus("music"));
    EXPECT_EQ(bridge().busIds(), (QList<QString>{"music", "fx"}));

    ASSERT_TRUE(bridge().addBus("tone"));
    EXPECT_EQ(bridge().busIds(), (QList<QString>{"music", "fx", "tone"}));
    EXPECT_EQ(harness.engine().busIndexOf("tone"), 2);

    EXPECT_TRUE(bridge().removeBus("fx"));
    EXPECT_EQ(bridge().busIds(), (QList<QString>{"music", "tone"}));
    EXPECT_FALSE(bridge().knowsBus("fx"));
    EXPECT_FALSE(bridge().knowsBus(""));
    EXPECT_FALSE(bridge().removeBus("fx"));
    EXPECT_FALSE(bridge().removeBus(""));
    EXPECT_TRUE(bridge().knowsBus("tone"));

    EXPECT_TRUE(bridge().setBusRoutes("tone", {{"jack:out", 0}}));
    EXPECT_FALSE(bridge().setBusRoutes("tone", {{"jack:out", -1}}));
    EXPECT_TRUE(bridge().setDeviceChannelMap("jack:out", {{0, {"music", "tone"}}}));
}

TEST_F(AudioBridgeQueries, BusSettingsReachTheEngineAndUnknownBusesAreIgnored)
{
    bridge().setBusMasterVolume("fx", -6.0206);
    bridge().setBusEqBandGain("fx", 3, -4.5);
    bridge().setBusEqEnabled("fx", false);
    bridge().setBusMonoSumming("fx", true);
    bridge().setBusMasterVolume("nope", 6.0);
    bridge().setBusEqBandGain("", 1, 6.0);
    harness.flush();

    const audioengine::Engine::BusNode &fx = EngineTestAccess::bus(harness.engine(), 1);
    EXPECT_NEAR(fx.masterGain, 0.5f, 1e-4f);
    EXPECT_DOUBLE_EQ(fx.eqBandGains[3], -4.5);
    EXPECT_FALSE(fx.eqEnabled);
    EXPECT_TRUE(fx.monoSumming);
    const audioengine::Engine::BusNode &music = EngineTestAccess::bus(harness.engine(), 0);
    EXPECT_FLOAT_EQ(music.masterGain, 1.0f);
    EXPECT_DOUBLE_EQ(music.eqBandGains[1], 0.0);
}

TEST(AudioBridgeNotRunning, RefusesEngineRequestsButStillAnswersFromItsConfiguration)
{
    FacadeHarness harness;
    engine::AudioBridge &bridge = *harness.bridge;

    EXPECT_FALSE(bridge.addBus("tone"));
    EXPECT_FALSE(bridge.removeBus("music"));
    EXPECT_FALSE(bridge.setBusRoutes("music", {{"jack:out", 0}}));
    EXPECT_FALSE(bridge.setBusRouteLeadNs("music", "jack:out", 0, 1'000'000));
    EXPECT_FALSE(bridge.setDeviceChannelMap("jack:out", {{0, {"music"}}}));
    EXPECT_FALSE(bridge.registerExternalSource("live", {"music"}, 0.0, 0));

    EXPECT_EQ(bridge.busIds(), (QList<QString>{"music", "fx"}));
    EXPECT_TRUE(bridge.knowsBus("fx"));
    EXPECT_EQ(bridge.outputDeviceIds(), QList<QString>{"jack:out"});
    EXPECT_EQ(bridge.availableDevices(), (QList<engine::AudioDeviceInfo>{{"jack:out", "out", 2}}));
    EXPECT_TRUE(harness.log->lines.empty());
}

// --- devices and the clock reference -------------------------------------------------

TEST_F(AudioBridgeQueries, DevicesComeFromTheEndpointListAndTheRouting)
{
    EXPECT_EQ(bridge().availableDevices(), (QList<engine::AudioDeviceInfo>{{"jack:out", "out", 2}}));
    EXPECT_EQ(bridge().outputDeviceIds(), QList<QString>{"jack:out"});
    EXPECT_EQ(bridge().underrunFrames(), harness.engine().underrunFrames());
    ASSERT_NE(harness.capture(), nullptr);
    for (int i = 0; i < 4; ++i)
        harness.capture()->pump(256);
    EXPECT_EQ(bridge().deviceStats("jack:out").ticks, harness.engine().deviceStats("jack:out").ticks);
    EXPECT_GT(bridge().deviceStats("jack:out").ticks, 0);
}

struct ReferenceCase
{
    const char *name;
    QString policy;
    QString expected;
};

class AudioBridgeClockReference : public ::testing::TestWithParam<ReferenceCase>
{
};

TEST_P(AudioBridgeClockReference, PolicyChoosesTheReference)
{
    engine::RoutingConfig routing = facadetest::standardRouting();
    engine::OutputDeviceConfig second;
    second.id = "jack:two";
    second.pairBuses.insert(0, {"fx"});
    routing.devices[0].pairBuses[0] = {"music"};
    routing.devices.append(second);
    FacadeHarness harness(routing, {enginetest::jackDevice("out"), enginetest::jackDevice("two")});
    ASSERT_TRUE(harness.bridge->start());
    ASSERT_EQ(harness.bridge->clockReferenceDeviceId(), "jack:out");

    harness.bridge->setClockReferencePolicy(GetParam().policy, "jack:two");

    EXPECT_EQ(harness.bridge->clockReferenceDeviceId(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, AudioBridgeClockReference,
                         ::testing::Values(ReferenceCase{"device", "device", "jack:two"},
                                           ReferenceCase{"internal", "internal", ""},
                                           ReferenceCase{"wrong_case_is_automatic", "Device", "jack:out"},
                                           ReferenceCase{"anything_else_is_automatic", "auto", "jack:out"}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- live sources ----------------------------------------------------------------------

// Writes `frames` of a constant into every ring of the live source.
void feed(const QList<rt::SpscRing *> &rings, float value, std::uint64_t frames)
{
    std::vector<float> plane(frames, value);
    const float *planes[2] = {plane.data(), plane.data()};
    for (rt::SpscRing *ring : rings)
        ring->write(planes, frames);
}

float lastSample(FacadeHarness &harness)
{
    const std::vector<float> samples = harness.capture()->recording()->samples();
    return samples.empty() ? 0.0f : samples.back();
}

TEST_F(AudioBridgeQueries, LiveSourcePlaysThroughItsGateAtItsGain)
{
    ASSERT_TRUE(bridge().registerExternalSource("live", {"music"}, -6.0206, 0));
    const QList<rt::SpscRing *> rings = bridge().externalSourceRings("live");
    ASSERT_FALSE(rings.isEmpty());
    EXPECT_EQ(bridge().externalSourceSampleRate("live"), 48000);
    ASSERT_NE(harness.capture(), nullptr);

    ASSERT_TRUE(bridge().play("live", 0, 0));
    EXPECT_TRUE(harness.pumpUntil([&] {
        feed(rings, 1.0f, 256);
        return std::fabs(lastSample(harness) - 0.5f) < 1e-3f;
    }));

    ASSERT_TRUE(bridge().pause("live", 0, 0));
    EXPECT_TRUE(harness.pumpUntil([&] {
        feed(rings, 1.0f, 256);
        return lastSample(harness) == 0.0f;
    }));
    EXPECT_TRUE(harness.log->only("state").empty());
    EXPECT_EQ(bridge().sourceState("live"), ctl::SourceState::Empty);
}

TEST_F(AudioBridgeQueries, LiveSourceRegistrationsAndTheirRecords)
{
    EXPECT_EQ(bridge().externalSourceSampleRate("never"), 0);
    EXPECT_TRUE(bridge().externalSourceRings("never").isEmpty());

    ASSERT_TRUE(bridge().registerExternalSource("live", {"music"}, 0.0, 0));
    const QList<rt::SpscRing *> first = bridge().externalSourceRings("live");
    ASSERT_TRUE(bridge().registerExternalSource("live", {"music", "fx"}, 0.0, 0));
    const QList<rt::SpscRing *> second = bridge().externalSourceRings("live");
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second.front(), first.front());

    EXPECT_FALSE(bridge().registerExternalSource("nowhere", {"nope"}, 0.0, 0));
    EXPECT_TRUE(bridge().externalSourceRings("nowhere").isEmpty());

    EXPECT_TRUE(bridge().unregisterExternalSource("live"));
    EXPECT_FALSE(bridge().unregisterExternalSource("live"));
    EXPECT_TRUE(bridge().externalSourceRings("live").isEmpty());
    EXPECT_EQ(bridge().externalSourceSampleRate("live"), 0);
    // Without a record the id is an ordinary unknown source again.
    EXPECT_FALSE(bridge().play("live", 0, 0));
}

// The rings' length is the caller's: a live input's audio rides out a stalled
// stream on a long ring, while 0 (or less) keeps the engine's default.
TEST_F(AudioBridgeQueries, LiveSourceRingsHaveTheRequestedLength)
{
    const auto framesFor = [](std::int64_t rate, std::int64_t ms) {
        std::uint64_t frames = 1;
        while (frames < static_cast<std::uint64_t>(rate * ms / 1000))
            frames <<= 1;
        return frames;
    };
    const struct
    {
        std::int32_t ringMs;
        std::int64_t expectedMs;
    } cases[] = {{1000, 1000}, {0, 120}, {-5, 120}, {40, 40}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ringMs);
        ASSERT_TRUE(bridge().registerExternalSource("live", {"music"}, 0.0, c.ringMs));
        const QList<rt::SpscRing *> rings = bridge().externalSourceRings("live");
        ASSERT_FALSE(rings.isEmpty());
        const std::int32_t rate = bridge().externalSourceSampleRate("live");
        for (const rt::SpscRing *ring : rings)
            EXPECT_EQ(ring->capacity, framesFor(rate, c.expectedMs));
        EXPECT_TRUE(bridge().unregisterExternalSource("live"));
    }
}

} // namespace
