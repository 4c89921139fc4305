#include "tests/engine/audioengine/EngineTestSupport.h"

#include "engine/audioengine/EndpointSpanStats.h"
#include "engine/audioengine/ExternalSource.h"
#include "engine/rt/SpscRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using audioengine::AudioEndpointRef;
using audioengine::Engine;
using audioengine::EngineTestAccess;
using namespace enginetest;

namespace {

constexpr std::int64_t kMs = 1'000'000;

std::int64_t framesNs(std::int64_t frames)
{
    return frames * 1'000'000'000 / 48000;
}

// Bus "main" on a configured virtual endpoint "leg" (on `pairs`), and bus
// "other" on the hardware device "jack:out".
audioengine::EngineConfig legConfig(std::vector<int> pairs = {0}, int channels = 2)
{
    audioengine::EngineConfig config = busesOnly({"main", "other"});
    audioengine::EngineDevice leg;
    leg.id = "leg";
    leg.virtualEndpoint = true;
    leg.channelCount = channels;
    for (int pair : pairs)
        leg.pairBuses.push_back({pair, {"main"}});
    config.devices.push_back(leg);
    audioengine::EngineDevice out;
    out.id = "jack:out";
    out.pairBuses = {{0, {"other"}}};
    config.devices.push_back(out);
    return config;
}

EngineHarness::Setup withHardware()
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("out")};
    return setup;
}

bool render(Engine &engine, audioengine::EndpointHandle handle, int frames = 64)
{
    std::vector<float> out(static_cast<std::size_t>(frames) * 8, 0.0f);
    return engine.renderEndpoint(handle, {0, 0}, out.data(), frames);
}

std::vector<std::pair<int, int>> routesOf(Engine &engine, int bus)
{
    std::vector<std::pair<int, int>> routes;
    for (const Engine::BusRoute &route : EngineTestAccess::bus(engine, bus).routes)
        routes.emplace_back(route.device, route.pair);
    return routes;
}

// --- handles -----------------------------------------------------------------------------

TEST(EndpointTest, EveryOpeningHasItsOwnGenerationAndOldHandlesGoStale)
{
    EngineHarness harness({});
    Engine &engine = *harness.engine;
    EXPECT_EQ(engine.createAudioEndpoint("ndi:one", 2, 48000).handle.index, -1) << "engine not running";
    ASSERT_TRUE(engine.start(busesOnly({"main"})));
    EXPECT_EQ(engine.createAudioEndpoint("", 2, 48000).handle.index, -1);

    const AudioEndpointRef first = engine.createAudioEndpoint("ndi:one", 1, 0);
    EXPECT_EQ(first.handle.index, 0);
    EXPECT_EQ(first.channels, 2);
    EXPECT_EQ(first.sampleRate, 48000);

    const AudioEndpointRef second = engine.createAudioEndpoint("ndi:one", 6, 44100);
    EXPECT_EQ(second.handle.index, first.handle.index);
    EXPECT_EQ(second.handle.generation, first.handle.generation + 1);
    EXPECT_EQ(second.channels, 2) << "an open endpoint keeps its format";
    EXPECT_FALSE(render(engine, first.handle));
    EXPECT_EQ(engine.endpointChannels(first.handle), 0);
    EXPECT_TRUE(render(engine, second.handle));
    EXPECT_EQ(engine.endpointChannels(second.handle), 2);

    engine.destroyAudioEndpoint("ndi:one");
    EXPECT_FALSE(render(engine, second.handle));
    EXPECT_EQ(engine.endpointChannels(second.handle), 0);

    // Destroying moved the generation on too; the node and id are reused.
    const AudioEndpointRef third = engine.createAudioEndpoint("ndi:one", 6, 44100);
    EXPECT_EQ(third.handle.index, first.handle.index);
    EXPECT_EQ(third.handle.generation, second.handle.generation + 2);
    EXPECT_EQ(third.channels, 6);
    EXPECT_EQ(third.sampleRate, 44100);
    EXPECT_TRUE(render(engine, third.handle));
    EXPECT_FALSE(render(engine, second.handle));

    // A hardware-less handle and nonsense arguments.
    EXPECT_FALSE(render(engine, {-1, third.handle.generation}));
    EXPECT_FALSE(render(engine, third.handle, 0));
    EXPECT_FALSE(engine.renderEndpoint(third.handle, {0, 0}, nullptr, 16));
    EXPECT_FALSE(render(engine, {EngineTestAccess::silentIndex(engine), 0}));
}

TEST(EndpointTest, SpanStatisticsCountRendersAndGaps)
{
    EngineHarness harness({});
    Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(busesOnly({"main"})));
    const AudioEndpointRef ref = engine.createAudioEndpoint("ndi:one", 2, 48000);

    std::vector<float> out(480 * 2);
    for (const clk::MediaSpan span : {clk::MediaSpan{0, 10 * kMs}, clk::MediaSpan{10 * kMs, 20 * kMs},
                                      clk::MediaSpan{25 * kMs, 35 * kMs}})
        ASSERT_TRUE(engine.renderEndpoint(ref.handle, span, out.data(), 480));
    Engine::EndpointSpanStats stats = engine.endpointSpanStats(ref.handle);
    EXPECT_EQ(stats.spans, 3u);
    EXPECT_EQ(stats.discontinuities, 1u);
    EXPECT_EQ(stats.lastSpanEndNs, 35 * kMs);
    EXPECT_EQ(EngineTestAccess::node(engine, ref.handle.index).framesPulled.load(), 3 * 480);
    EXPECT_EQ(EngineTestAccess::node(engine, ref.handle.index).lastBlockFrames.load(), 480);

    // A new opening starts counting afresh; the old handle reads nothing.
    const AudioEndpointRef again = engine.createAudioEndpoint("ndi:one", 2, 48000);
    EXPECT_EQ(engine.endpointSpanStats(ref.handle).spans, 0u);
    stats = engine.endpointSpanStats(again.handle);
    EXPECT_EQ(stats.spans, 0u);
    EXPECT_EQ(stats.discontinuities, 0u);
    ASSERT_TRUE(engine.renderEndpoint(again.handle, {50 * kMs, 60 * kMs}, out.data(), 480));
    EXPECT_EQ(engine.endpointSpanStats(again.handle).discontinuities, 0u) << "the first span follows nothing";
}

// A pull larger than the mixer's chunk is mixed in chunks; each must be mixed
// at its own media time, or whatever is scheduled inside a later chunk comes
// late or never.
TEST(EndpointTest, EachChunkOfALongPullHasItsOwnMediaTime)
{
    EngineHarness harness(withHardware());
    Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(legConfig()));
    const AudioEndpointRef ref = engine.createAudioEndpoint("leg", 2, 48000);
    ASSERT_GE(ref.handle.index, 0);
    engine.setEndpointTransportAttached("leg", true);
    const Engine::ExternalSource live = engine.registerExternalSource("live", {"main"}, 2, 1.0f, 500);
    ASSERT_TRUE(live.ring);
    flushControl(engine);
    ASSERT_EQ(EngineTestAccess::externalNode(engine, "live")->bindings.at(0).device, ref.handle.index);
    ASSERT_EQ(EngineTestAccess::node(engine, ref.handle.index).maxFrames, 4096);

    // 10,000 frames are mixed as 4096 + 4096 + 1808; the gate opens in the
    // second chunk, at frame 5000.
    constexpr int kFrames = 10'000;
    constexpr int kOpenFrame = 5'000;
    const std::int64_t startNs = EngineTestAccess::blockPositionNs(engine);
    engine.playExternal("live", 0, startNs + framesNs(kOpenFrame));
    flushControl(engine);
    std::vector<float> plane(kFrames, 0.5f);
    const float *planes[] = {plane.data(), plane.data()};
    ASSERT_EQ(live.ring->write(planes, kFrames), static_cast<std::uint64_t>(kFrames));

    std::vector<float> out(static_cast<std::size_t>(kFrames) * 2, 0.0f);
    ASSERT_TRUE(engine.renderEndpoint(ref.handle, {startNs, startNs + framesNs(kFrames)}, out.data(), kFrames));
    EXPECT_EQ(EngineTestAccess::blockPositionNs(engine), startNs) << "the media clock moved during the pull";
    for (int frame = 0; frame < kFrames; ++frame) {
        const float want = frame < kOpenFrame ? 0.0f : 0.5f;
        if (frame == kOpenFrame - 1 || frame == kOpenFrame)
            continue; // the switch frame itself may round either way
        ASSERT_EQ(out[static_cast<std::size_t>(frame) * 2], want) << "frame " << frame;
    }
    EXPECT_EQ(live.ring->unread(), 0u);
}

// --- the leg's transport ------------------------------------------------------------

struct ParkCase
{
    const char *name;
    std::vector<int> pairs;
};

class EndpointParkTest : public ::testing::TestWithParam<ParkCase>
{
};

TEST_P(EndpointParkTest, DetachingParksTheRoutesAndAttachingBringsExactlyThemBack)
{
    const ParkCase &c = GetParam();
    EngineHarness harness(withHardware());
    Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(legConfig(c.pairs, 4)));
    const int silent = EngineTestAccess::silentIndex(engine);
    const std::vector<std::pair<int, int>> onSilent{{silent, 0}};
    std::vector<std::pair<int, int>> onLeg;
    for (int pair : c.pairs)
        onLeg.emplace_back(0, pair);

    auto expectParked = [&] {
        EXPECT_EQ(routesOf(engine, 0), onSilent);
        const auto &parked = EngineTestAccess::node(engine, 0).parked;
        ASSERT_EQ(parked.size(), c.pairs.size());
        for (std::size_t i = 0; i < parked.size(); ++i) {
            EXPECT_EQ(parked[i].bus, 0);
            EXPECT_EQ(parked[i].pair, c.pairs[i]);
            EXPECT_TRUE(parked[i].exclusive);
        }
        EXPECT_TRUE(EngineTestAccess::silentInUse(engine));
    };
    {
        SCOPED_TRACE("no transport yet");
        expectParked();
    }

    engine.setEndpointTransportAttached("leg", true);
    EXPECT_EQ(routesOf(engine, 0), onLeg);
    EXPECT_TRUE(EngineTestAccess::node(engine, 0).parked.empty());
    EXPECT_FALSE(EngineTestAccess::silentInUse(engine));
    const audioengine::BusMixer *mixer = EngineTestAccess::node(engine, 0).mixer.get();
    ASSERT_TRUE(mixer);

    engine.setEndpointTransportAttached("leg", true);
    EXPECT_EQ(routesOf(engine, 0), onLeg);
    EXPECT_EQ(EngineTestAccess::node(engine, 0).mixer.get(), mixer) << "a second attach reopened the endpoint";

    engine.setEndpointTransportAttached("leg", false);
    {
        SCOPED_TRACE("detached");
        expectParked();
    }
    engine.setEndpointTransportAttached("leg", true);
    EXPECT_EQ(routesOf(engine, 0), onLeg);
    EXPECT_EQ(routesOf(engine, 1), (std::vector<std::pair<int, int>>{{1, 0}})) << "other buses stay where they are";
}

INSTANTIATE_TEST_SUITE_P(Pairs, EndpointParkTest,
                         ::testing::Values(ParkCase{"OnePair", {0}}, ParkCase{"TwoPairs", {0, 1}}),
                         [](const ::testing::TestParamInfo<ParkCase> &info) { return std::string(info.param.name); });

TEST(EndpointTest, ALiveSourceFollowsItsBusOnAndOffTheEndpointAtItsLevel)
{
    EngineHarness harness(withHardware());
    Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(legConfig()));
    const Engine::ExternalSource live = engine.registerExternalSource("live", {"main"}, 2, 1.0f, 0);
    ASSERT_TRUE(live.ring);
    engine.playExternal("live", 0, audioengine::kNoSchedule);
    flushControl(engine);
    const Engine::TapBinding &binding = EngineTestAccess::externalNode(engine, "live")->bindings.at(0);
    const int silent = EngineTestAccess::silentIndex(engine);

    struct Step
    {
        bool attach;
        int device;
    };
    for (const Step step : {Step{true, 0}, Step{false, silent}, Step{true, 0}}) {
        SCOPED_TRACE(step.attach ? "attached" : "detached");
        engine.setEndpointTransportAttached("leg", step.attach);
        EXPECT_EQ(binding.device, step.device);
        ASSERT_TRUE(binding.tap);
        EXPECT_EQ(&binding.tap->source(), live.ring);
        EXPECT_FLOAT_EQ(binding.tap->gain.load(), 1.0f);
        EXPECT_TRUE(binding.tap->active.load());
    }
}

TEST(EndpointTest, DestroyingAnEndpointHomesItsBusesAndForgetsItsLeg)
{
    EngineHarness harness(withHardware());
    Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(legConfig()));
    const AudioEndpointRef ref = engine.createAudioEndpoint("leg", 2, 48000);
    engine.setEndpointTransportAttached("leg", true);
    const Engine::ExternalSource live = engine.registerExternalSource("live", {"main"}, 2, 1.0f, 0);
    ASSERT_TRUE(live.ring);

    engine.destroyAudioEndpoint("leg");
    engine.destroyAudioEndpoint("no such leg");
    const int silent = EngineTestAccess::silentIndex(engine);
    EXPECT_EQ(routesOf(engine, 0), (std::vector<std::pair<int, int>>{{silent, 0}}));
    const Engine::DeviceNode &node = EngineTestAccess::node(engine, ref.handle.index);
    EXPECT_FALSE(node.open);
    EXPECT_FALSE(node.mixer);
    EXPECT_FALSE(node.transportAttached);
    EXPECT_TRUE(node.parked.empty());
    EXPECT_FALSE(render(engine, ref.handle));
    flushControl(engine);
    const Engine::TapBinding &binding = EngineTestAccess::externalNode(engine, "live")->bindings.at(0);
    EXPECT_EQ(binding.device, silent);
    EXPECT_TRUE(binding.tap);

    // Nothing was parked, so a new leg on the id starts without the bus.
    const AudioEndpointRef again = engine.createAudioEndpoint("leg", 2, 48000);
    EXPECT_EQ(again.handle.index, ref.handle.index);
    engine.setEndpointTransportAttached("leg", true);
    EXPECT_EQ(routesOf(engine, 0), (std::vector<std::pair<int, int>>{{silent, 0}}));
    EXPECT_TRUE(render(engine, again.handle));
}

// --- output leads -------------------------------------------------------------------------

TEST(OutputLeadTest, AHardwareLeadReachesTheDeviceAndItsRoutes)
{
    EngineHarness harness(withHardware());
    Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(legConfig()));
    engine.setEndpointTransportAttached("leg", true);

    engine.setOutputLeadNs("jack:out", 30 * kMs);
    const Engine::DeviceNode &out = EngineTestAccess::node(engine, 1);
    EXPECT_EQ(out.outputLeadNs, 30 * kMs);
    EXPECT_EQ(out.leadNs.load(), 30 * kMs);
    EXPECT_EQ(EngineTestAccess::bus(engine, 1).routes.at(0).leadNs, 30 * kMs);

    // An endpoint's lead moves its render time, not its routes.
    engine.setOutputLeadNs("leg", 12 * kMs);
    const Engine::DeviceNode &leg = EngineTestAccess::node(engine, 0);
    EXPECT_EQ(leg.outputLeadNs, 12 * kMs);
    EXPECT_EQ(leg.leadNs.load(), 12 * kMs);
    EXPECT_EQ(EngineTestAccess::bus(engine, 0).routes.at(0).leadNs, 0);

    engine.setOutputLeadNs("nothing", 1);
    EXPECT_EQ(out.leadNs.load(), 30 * kMs);
}

TEST(OutputLeadTest, ARouteLeadNeedsABusRoutedToThatHardwarePair)
{
    EngineHarness harness(withHardware());
    Engine &engine = *harness.engine;
    EXPECT_FALSE(engine.setBusRouteLeadNs("other", "jack:out", 0, kMs)) << "engine not running";
    ASSERT_TRUE(engine.start(legConfig()));
    engine.setEndpointTransportAttached("leg", true);

    struct Case
    {
        const char *bus;
        const char *device;
        int pair;
        bool accepted;
    };
    for (const Case &c : {Case{"other", "jack:out", 0, true}, Case{"other", "jack:out", 1, false},
                          Case{"nothing", "jack:out", 0, false}, Case{"other", "jack:none", 0, false},
                          Case{"main", "leg", 0, false}}) {
        SCOPED_TRACE(std::string(c.bus) + " on " + c.device);
        EXPECT_EQ(engine.setBusRouteLeadNs(c.bus, c.device, c.pair, 7 * kMs), c.accepted);
    }
    EXPECT_EQ(EngineTestAccess::bus(engine, 1).routes.at(0).leadNs, 7 * kMs);
    EXPECT_EQ(EngineTestAccess::bus(engine, 0).routes.at(0).leadNs, 0);
    EXPECT_TRUE(engine.setBusRouteLeadNs("other", "jack:out", 0, 7 * kMs)) << "the lead already in force";
}

// --- the gate protocol ----------------------------------------------------------------------

// A leg pulls without pause while the control thread rebuilds the endpoint
// under it in every way it can: parking, unparking, reopening and
// destroying. Run under the thread sanitizer this shows the gate orders every
// access of the node's mixer.
TEST(EndpointGateTest, ALegPullingWhileTheEndpointIsRebuiltNeverMeetsAHalfBuiltNode)
{
    EngineHarness harness(withHardware());
    Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(legConfig()));
    const Engine::ExternalSource live = engine.registerExternalSource("live", {"main"}, 2, 1.0f, 0);
    ASSERT_TRUE(live.ring);
    engine.playExternal("live", 0, audioengine::kNoSchedule);

    AudioEndpointRef ref = engine.createAudioEndpoint("leg", 2, 48000);
    std::atomic<std::uint64_t> handleWord{(static_cast<std::uint64_t>(ref.handle.generation) << 32)
                                          | static_cast<std::uint32_t>(ref.handle.index)};
    std::atomic<bool> stop{false};
    std::atomic<int> rendered{0};
    std::atomic<int> refused{0};
    std::thread leg([&] {
        std::vector<float> out(512 * 2);
        std::int64_t spanNs = 0;
        while (!stop.load()) {
            const std::uint64_t word = handleWord.load();
            const audioengine::EndpointHandle handle{static_cast<int>(word & 0xffffffffu),
                                                     static_cast<std::uint32_t>(word >> 32)};
            const int channels = engine.endpointChannels(handle);
            if (engine.renderEndpoint(handle, {spanNs, spanNs + framesNs(512)}, out.data(), 512)) {
                rendered.fetch_add(1);
                EXPECT_EQ(channels == 0 || channels == 2, true);
            } else {
                refused.fetch_add(1);
            }
            spanNs += framesNs(512);
            (void)engine.endpointSpanStats(handle);
        }
    });

    for (int round = 0; round < 25; ++round) {
        engine.setEndpointTransportAttached("leg", true);
        EngineTestAccess::reopenWithLiveTaps(engine, ref.handle.index, {0});
        engine.setEndpointTransportAttached("leg", false);
        if (round % 5 == 4) {
            engine.destroyAudioEndpoint("leg");
            ref = engine.createAudioEndpoint("leg", 2, 48000);
            handleWord = (static_cast<std::uint64_t>(ref.handle.generation) << 32)
                         | static_cast<std::uint32_t>(ref.handle.index);
        }
    }
    ASSERT_TRUE(eventually([&] { return rendered.load() > 0; }));
    stop = true;
    leg.join();
    EXPECT_GT(rendered.load(), 0);
}

} // namespace
