#include "tests/engine/audioengine/EngineTestSupport.h"

#include "engine/audioengine/ExternalSource.h"
#include "engine/rt/SpscRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using audioengine::Engine;
using audioengine::EngineTestAccess;
using audioengine::Ramp;
using audioengine::SourceTap;
using namespace enginetest;

namespace {

constexpr std::int64_t kNow = audioengine::kNoSchedule;
constexpr int kBlock = 256;
constexpr int kRate = 48000;

std::int64_t framesNs(std::int64_t frames, int rate = kRate)
{
    return frames * 1'000'000'000 / rate;
}

struct DeviceSpec
{
    std::string id;
    std::vector<std::pair<int, std::vector<std::string>>> pairs;
    int channels = 2;
};

audioengine::EngineConfig configWith(std::vector<std::string> buses, std::vector<DeviceSpec> devices)
{
    audioengine::EngineConfig config = busesOnly(std::move(buses));
    for (DeviceSpec &spec : devices) {
        audioengine::EngineDevice device;
        device.id = spec.id;
        device.channelCount = spec.channels;
        device.pairBuses = spec.pairs;
        config.devices.push_back(device);
    }
    return config;
}

// Writes `frames` frames of `value` on every channel; returns what fit.
std::uint64_t writeConstant(rt::SpscRing &ring, std::uint64_t frames, float value)
{
    std::vector<float> plane(frames, value);
    const float *planes[] = {plane.data(), plane.data()};
    return ring.write(planes, frames);
}

std::vector<float> leftChannel(const audioengine::CaptureDeviceBackend &capture, std::size_t fromFrame)
{
    const std::vector<float> samples = capture.recording()->samples();
    std::vector<float> left;
    for (std::size_t i = fromFrame * 2; i < samples.size(); i += 2)
        left.push_back(samples[i]);
    return left;
}

// One device "jack:out" at 48 kHz carrying bus "main", with a live source
// "live" registered on it.
class LiveSourceTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        EngineHarness::Setup setup;
        setup.devices = {jackDevice("out")};
        harness = std::make_unique<EngineHarness>(setup);
        ASSERT_TRUE(engine().start(configWith({"main"}, {{"jack:out", {{0, {"main"}}}}})));
        live = engine().registerExternalSource("live", {"main"}, 2, 1.0f, 500);
        ASSERT_TRUE(live.ring);
        flushControl(engine());
    }

    Engine &engine() { return *harness->engine; }
    audioengine::CaptureDeviceBackend &device() { return *harness->capture(harness->captureCount() - 1); }
    Engine::ExternalNode &node() { return *EngineTestAccess::externalNode(engine(), "live"); }
    SourceTap &tap() { return *node().bindings.at(0).tap; }

    std::size_t framesSoFar() { return static_cast<std::size_t>(device().recording()->framesRendered()); }

    // Each block: the producer writes a block of `value`, the device pulls.
    void playBlocks(int blocks, float value)
    {
        for (int i = 0; i < blocks; ++i) {
            ASSERT_EQ(writeConstant(*live.ring, kBlock, value), static_cast<std::uint64_t>(kBlock));
            ASSERT_EQ(device().pumpBlock(), kBlock);
        }
    }

    std::unique_ptr<EngineHarness> harness;
    Engine::ExternalSource live;
};

// --- registration ----------------------------------------------------------------------

struct RingCase
{
    const char *name;
    int channels;
    int ringMs;
    int deviceRate;
    int wantChannels;
    int wantFrames;
    std::uint64_t wantCapacity;
};

class LiveRingSizeTest : public ::testing::TestWithParam<RingCase>
{
};

TEST_P(LiveRingSizeTest, RingsFollowTheRequestAndTheFirstRoutesRate)
{
    const RingCase &c = GetParam();
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("out", 2, c.deviceRate)};
    EngineHarness harness(setup);
    Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(configWith({"main"}, {{"jack:out", {{0, {"main"}}}}})));

    const Engine::ExternalSource source = engine.registerExternalSource("live", {"main"}, c.channels, 1.0f, c.ringMs);
    ASSERT_TRUE(source.ring);
    EXPECT_EQ(source.sampleRate, c.deviceRate);
    EXPECT_EQ(source.channels, c.wantChannels);
    EXPECT_EQ(source.ring->channels, c.wantChannels);
    EXPECT_EQ(source.ring->capacity, c.wantCapacity);
    EXPECT_EQ(EngineTestAccess::externalRingFrames(engine, c.deviceRate, c.ringMs), c.wantFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Rings, LiveRingSizeTest,
    ::testing::Values(
        // The engine's default of 120 ms.
        RingCase{"DefaultLength", 2, 0, 48000, 2, 5760, 8192},
        RingCase{"QuarterSecond", 2, 250, 48000, 2, 12000, 16384},
        RingCase{"NoChannelsIsMono", 0, 250, 48000, 1, 12000, 16384},
        RingCase{"FiveChannelsIsStereo", 5, 250, 48000, 2, 12000, 16384},
        RingCase{"DeviceRate", 2, 250, 44100, 2, 11025, 16384}),
    [](const ::testing::TestParamInfo<RingCase> &info) { return std::string(info.param.name); });

TEST(LiveRegistrationTest, EveryRouteOfEveryNamedBusGetsItsOwnRingAndTap)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("out", 4)};
    EngineHarness harness(setup);
    Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(configWith({"main"}, {{"jack:out", {{0, {"main"}}, {1, {"main"}}}, 4}})));

    // The known bus twice, an empty id and an unknown one: the bus once.
    const Engine::ExternalSource source =
        engine.registerExternalSource("live", {"main", "", "nowhere", "main"}, 2, 0.5f, 0);
    ASSERT_EQ(source.rings.size(), 2u);
    EXPECT_EQ(source.ring, source.rings[0]);
    EXPECT_NE(source.rings[0], source.rings[1]);

    flushControl(engine);
    Engine::ExternalNode &node = *EngineTestAccess::externalNode(engine, "live");
    ASSERT_EQ(node.bindings.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Engine::TapBinding &binding = node.bindings[i];
        EXPECT_EQ(binding.pair, static_cast<int>(i));
        ASSERT_TRUE(binding.tap);
        EXPECT_EQ(&binding.tap->source(), source.rings[i]);
        EXPECT_TRUE(binding.tap->active.load());
        EXPECT_FLOAT_EQ(binding.tap->gain.load(), 0.0f);
        EXPECT_FLOAT_EQ(binding.tap->trim.load(), 0.5f);
    }
    EXPECT_FLOAT_EQ(node.level, 0.0f);
    EXPECT_EQ(EngineTestAccess::node(engine, 0).mixer->tapCount(), 2u);

    engine.unregisterExternalSource("live");
    flushControl(engine);
    EXPECT_EQ(EngineTestAccess::externalNodeCount(engine), 0u);
    EXPECT_EQ(EngineTestAccess::node(engine, 0).mixer->tapCount(), 0u);
}

TEST(LiveRegistrationTest, ARefusalLeavesNoRingOrTapBehind)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("out")};
    EngineHarness harness(setup);
    Engine &engine = *harness.engine;

    EXPECT_FALSE(engine.registerExternalSource("live", {"on-silent"}, 2, 1.0f, 0).ring) << "engine not running";

    ASSERT_TRUE(engine.start(configWith({"on-silent", "on-device"}, {{"jack:out", {{0, {"on-device"}}}}})));
    EXPECT_FALSE(engine.registerExternalSource("live", {"nowhere", ""}, 2, 1.0f, 0).ring);

    // The first bus takes a tap on the silent device before the second
    // turns out to sit on a closed device: that tap goes again.
    EngineTestAccess::closeKeepingRoutes(engine, 0);
    const Engine::ExternalSource refused = engine.registerExternalSource("live", {"on-silent", "on-device"}, 2, 1.0f, 0);
    EXPECT_FALSE(refused.ring);
    EXPECT_TRUE(refused.rings.empty());
    EXPECT_EQ(refused.sampleRate, 0);
    flushControl(engine);
    EXPECT_EQ(EngineTestAccess::externalNodeCount(engine), 0u);
    EXPECT_EQ(EngineTestAccess::node(engine, EngineTestAccess::silentIndex(engine)).mixer->tapCount(), 0u);
}

TEST(LiveRegistrationTest, ARouteOnADeviceAtAnotherRateGetsNoTapAndSaysSo)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("a", 2, 48000), jackDevice("b", 2, 44100)};
    EngineHarness harness(setup);
    Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(configWith({"main"}, {{"jack:a", {{0, {"main"}}}}, {"jack:b", {{0, {"main"}}}}})));

    const Engine::ExternalSource source = engine.registerExternalSource("live", {"main"}, 2, 1.0f, 0);
    ASSERT_EQ(source.rings.size(), 2u);
    EXPECT_EQ(source.sampleRate, 48000);
    flushControl(engine);
    Engine::ExternalNode &node = *EngineTestAccess::externalNode(engine, "live");
    EXPECT_TRUE(node.bindings[0].tap);
    EXPECT_FALSE(node.bindings[1].tap) << "44.1 kHz device would play 48 kHz rings too slowly";
    EXPECT_EQ(EngineTestAccess::node(engine, 1).mixer->tapCount(), 0u);

    // One event per attempt: the registration, then a reattachment.
    ASSERT_TRUE(EngineTestAccess::reopenWithLiveTaps(engine, 1, {0}));
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        audioengine::EngineEvent event;
        ASSERT_TRUE(engine.nextEvent(event));
        EXPECT_EQ(event.kind, audioengine::EngineEvent::Kind::ExternalRateChanged);
        EXPECT_EQ(event.value, 1);
        EXPECT_EQ(event.textView(), "live");
    }
    audioengine::EngineEvent none;
    EXPECT_FALSE(engine.nextEvent(none));
    EXPECT_FALSE(node.bindings[1].tap);
    EXPECT_TRUE(node.bindings[0].tap);
}

// The producer of the first registration keeps writing while the same id is
// registered again. Its rings must outlive that: freeing them would be a
// use after free the address sanitizer reports.
TEST(LiveRegistrationTest, ReregisteringKeepsTheOldRingsForAProducerStillWriting)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("out")};
    EngineHarness harness(setup);
    Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(configWith({"main"}, {{"jack:out", {{0, {"main"}}}}})));

    const Engine::ExternalSource first = engine.registerExternalSource("live", {"main"}, 2, 1.0f, 0);
    ASSERT_TRUE(first.ring);

    std::atomic<bool> replaced{false};
    std::atomic<bool> stop{false};
    std::atomic<int> writesAfter{0};
    std::thread producer([&] {
        std::vector<float> plane(64, 0.25f);
        const float *planes[] = {plane.data(), plane.data()};
        while (!stop.load()) {
            const bool late = replaced.load();
            for (rt::SpscRing *ring : first.rings) {
                ring->write(planes, plane.size());
                (void)ring->freeSpace();
            }
            if (late)
                writesAfter.fetch_add(1);
            std::this_thread::yield();
        }
    });

    const Engine::ExternalSource second = engine.registerExternalSource("live", {"main"}, 2, 1.0f, 0);
    replaced = true;
    ASSERT_TRUE(eventually([&] { return writesAfter.load() >= 100; }));
    stop = true;
    producer.join();

    ASSERT_TRUE(second.ring);
    EXPECT_NE(second.ring, first.ring);
    flushControl(engine);
    EXPECT_EQ(EngineTestAccess::externalNodeCount(engine), 1u);
    EXPECT_EQ(EngineTestAccess::retiredExternalNodeCount(engine), 1u);
    // Only the new ring is read.
    ASSERT_EQ(EngineTestAccess::node(engine, 0).mixer->tapCount(), 1u);
    EXPECT_EQ(&EngineTestAccess::externalNode(engine, "live")->bindings[0].tap->source(), second.ring);

    // The producer has stopped: unregistering lets every ring of the id go.
    engine.unregisterExternalSource("live");
    flushControl(engine);
    EXPECT_EQ(EngineTestAccess::externalNodeCount(engine), 0u);
    EXPECT_EQ(EngineTestAccess::retiredExternalNodeCount(engine), 0u);
}

// --- the gate ----------------------------------------------------------------------------

TEST_F(LiveSourceTest, WithTheGateClosedTheRingIsConsumedSilently)
{
    const std::size_t from = framesSoFar();
    // Far more than the ring holds: the producer never meets a full ring.
    const int blocks = static_cast<int>(2 * live.ring->capacity / kBlock);
    playBlocks(blocks, 0.5f);
    EXPECT_LE(live.ring->unread(), static_cast<std::uint64_t>(kBlock));
    const std::vector<float> heard = leftChannel(device(), from);
    ASSERT_EQ(heard.size(), static_cast<std::size_t>(blocks * kBlock));
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](float s) { return s == 0.0f; }));
}

struct GateCase
{
    const char *name;
    bool open;
    double fadeMs;
    Ramp want;
};

class LiveGateTest : public LiveSourceTest, public ::testing::WithParamInterface<GateCase>
{
};

TEST_P(LiveGateTest, AnImmediateChangeRampsFromTheNextBlock)
{
    const GateCase &c = GetParam();
    if (!c.open) {
        engine().playExternal("live", 0, kNow);
        flushControl(engine());
    }
    if (c.open)
        engine().playExternal("live", c.fadeMs, kNow);
    else
        engine().stopExternal("live", c.fadeMs, kNow);
    flushControl(engine());
    EXPECT_EQ(tap().preRamp.load(), c.want);
    EXPECT_EQ(tap().switchNs.load(), SourceTap::kNoTime);
    EXPECT_FLOAT_EQ(node().level, c.open ? 1.0f : 0.0f);
    EXPECT_EQ(node().pendingAtNs, kNow);
}

INSTANTIATE_TEST_SUITE_P(Gates, LiveGateTest,
                         ::testing::Values(GateCase{"OpenDefaultFade", true, -1.0, {1.0f, 1.0f / 480.0f}},
                                           GateCase{"OpenAtOnce", true, 0.0, {1.0f, 1.0f}},
                                           GateCase{"OpenOverATenthOfASecond", true, 100.0, {1.0f, 1.0f / 4800.0f}},
                                           GateCase{"CloseNegativeCuts", false, -5.0, {0.0f, 1.0f}},
                                           GateCase{"CloseOver20Ms", false, 20.0, {0.0f, 1.0f / 960.0f}}),
                         [](const ::testing::TestParamInfo<GateCase> &info) { return std::string(info.param.name); });

TEST_F(LiveSourceTest, AScheduledOpenStaysSilentUntilItsFrameThenFadesIn)
{
    const std::size_t from = framesSoFar();
    const int openFrame = 10 * kBlock;
    const std::int64_t atNs = EngineTestAccess::blockPositionNs(engine()) + framesNs(openFrame);
    engine().playExternal("live", 100, atNs);
    flushControl(engine());
    EXPECT_EQ(tap().switchNs.load(), atNs);
    EXPECT_EQ(tap().postRamp.load(), (Ramp{1.0f, 1.0f / 4800.0f}));
    EXPECT_FLOAT_EQ(node().level, 0.0f);

    playBlocks(20, 0.5f);
    const std::vector<float> heard = leftChannel(device(), from);
    ASSERT_EQ(heard.size(), 20u * kBlock);
    for (int i = 0; i < openFrame - 1; ++i)
        ASSERT_EQ(heard[static_cast<std::size_t>(i)], 0.0f) << "frame " << i;
    // 100 ms per unit of gain: a tenth of the way after 480 frames.
    EXPECT_NEAR(heard[openFrame + 480], 0.5f * 481.0f / 4800.0f, 0.5f * 2.0f / 4800.0f);
    for (std::size_t i = openFrame + 1; i < heard.size(); ++i)
        ASSERT_GE(heard[i], heard[i - 1]) << "frame " << i;
}

TEST_F(LiveSourceTest, AScheduledCloseBeforeAPendingOpenReplacesIt)
{
    const std::size_t from = framesSoFar();
    const std::int64_t positionNs = EngineTestAccess::blockPositionNs(engine());
    const std::int64_t openNs = positionNs + framesNs(10 * kBlock);
    const std::int64_t closeNs = positionNs + framesNs(5 * kBlock);
    engine().playExternal("live", 100, openNs);
    engine().stopExternal("live", 0, closeNs);
    flushControl(engine());
    EXPECT_EQ(tap().switchNs.load(), closeNs);
    EXPECT_EQ(tap().postRamp.load(), (Ramp{0.0f, 1.0f}));
    EXPECT_EQ(node().pendingAtNs, closeNs);
    EXPECT_FLOAT_EQ(node().pendingLevel, 0.0f);

    playBlocks(20, 0.5f);
    const std::vector<float> heard = leftChannel(device(), from);
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](float s) { return s == 0.0f; }));
}

TEST_F(LiveSourceTest, AGateTimeAlreadyPassedCountsAsLateAndStillApplies)
{
    playBlocks(4, 0.0f);
    const std::uint64_t late = engine().lateScheduledStartCount();
    engine().playExternal("live", 0, kNow);
    flushControl(engine());
    EXPECT_EQ(engine().lateScheduledStartCount(), late);

    engine().stopExternal("live", 0, EngineTestAccess::blockPositionNs(engine()) - 1'000'000);
    flushControl(engine());
    EXPECT_EQ(engine().lateScheduledStartCount(), late + 1);
    playBlocks(1, 0.5f);
    EXPECT_FLOAT_EQ(tap().gain.load(), 0.0f);
}

// --- a rebuilt device ------------------------------------------------------------------------

struct ReopenCase
{
    const char *name;
    // What happens before the reopen; returns the scheduled stop it left, if
    // any.
    std::int64_t (*arrange)(LiveSourceTest &test);
};

class LiveReopenTest : public LiveSourceTest, public ::testing::WithParamInterface<ReopenCase>
{
public:
    static std::int64_t openAtOnce(LiveSourceTest &test)
    {
        test.engine().playExternal("live", 0, kNow);
        return kNow;
    }
    // Opens one block ahead with a fade, then plays past it and the fade.
    static std::int64_t openFellDue(LiveSourceTest &test)
    {
        const std::int64_t atNs = EngineTestAccess::blockPositionNs(test.engine()) + framesNs(kBlock);
        test.engine().playExternal("live", 1, atNs);
        flushControl(test.engine());
        test.playBlocks(3, 0.0f);
        return kNow;
    }
    static std::int64_t openWithStopAhead(LiveSourceTest &test)
    {
        test.engine().playExternal("live", 0, kNow);
        const std::int64_t stopNs = EngineTestAccess::blockPositionNs(test.engine()) + 10'000'000'000;
        test.engine().stopExternal("live", 20, stopNs);
        return stopNs;
    }
};

TEST_P(LiveReopenTest, AnOpenSourcePlaysOnAtFullLevelWithoutANewFade)
{
    const ReopenCase &c = GetParam();
    const std::int64_t stopNs = c.arrange(*this);
    flushControl(engine());
    const std::size_t backends = harness->captureCount();

    ASSERT_TRUE(EngineTestAccess::reopenWithLiveTaps(engine(), 0, {0}));
    ASSERT_EQ(harness->captureCount(), backends + 1) << "the device was not rebuilt";
    ASSERT_TRUE(node().bindings[0].tap);
    EXPECT_FLOAT_EQ(node().level, 1.0f);
    EXPECT_FLOAT_EQ(tap().gain.load(), 1.0f);
    EXPECT_FLOAT_EQ(tap().previousGain.load(), 1.0f);
    EXPECT_EQ(tap().preRamp.load(), (Ramp{1.0f, 1.0f}));
    EXPECT_EQ(tap().switchNs.load(), stopNs);
    if (stopNs != kNow) {
        EXPECT_EQ(tap().postRamp.load(), (Ramp{0.0f, 1.0f / 960.0f}));
    }

    const std::size_t from = framesSoFar();
    playBlocks(1, 0.5f);
    const std::vector<float> heard = leftChannel(device(), from);
    ASSERT_FALSE(heard.empty());
    EXPECT_FLOAT_EQ(heard.front(), 0.5f);
    EXPECT_FLOAT_EQ(heard.back(), 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Reopens, LiveReopenTest,
                         ::testing::Values(ReopenCase{"OpenAtOnce", &LiveReopenTest::openAtOnce},
                                           ReopenCase{"ScheduledOpenFellDue", &LiveReopenTest::openFellDue},
                                           ReopenCase{"StopStillAhead", &LiveReopenTest::openWithStopAhead}),
                         [](const ::testing::TestParamInfo<ReopenCase> &info) { return std::string(info.param.name); });

} // namespace

namespace {

// Stopping (or restarting) the engine does not tell a live source's producer
// to stop: the rings it writes must outlive the stop until it unregisters.
TEST(LiveRegistrationTest, StoppingOrRestartingKeepsTheRingsForAProducerStillWriting)
{
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restart" : "stop");
        EngineHarness::Setup setup;
        // The pacer runs on the steady clock so the engine can stop and start.
        setup.fakeClock = false;
        setup.devices = {jackDevice("out")};
        EngineHarness harness(setup);
        Engine &engine = *harness.engine;
        const auto config = configWith({"main"}, {{"jack:out", {{0, {"main"}}}}});
        ASSERT_TRUE(engine.start(config));
        const Engine::ExternalSource live = engine.registerExternalSource("live", {"main"}, 2, 1.0f, 0);
        ASSERT_TRUE(live.ring);

        std::atomic<bool> stopped{false};
        std::atomic<bool> done{false};
        std::atomic<int> writesAfter{0};
        std::thread producer([&] {
            std::vector<float> plane(64, 0.25f);
            const float *planes[] = {plane.data(), plane.data()};
            while (!done.load()) {
                const bool late = stopped.load();
                for (rt::SpscRing *ring : live.rings) {
                    ring->write(planes, plane.size());
                    (void)ring->freeSpace();
                }
                if (late)
                    writesAfter.fetch_add(1);
                std::this_thread::yield();
            }
        });

        engine.stop();
        if (restart) {
            ASSERT_TRUE(engine.start(config));
        }
        stopped = true;
        ASSERT_TRUE(eventually([&] { return writesAfter.load() >= 100; }));
        done = true;
        producer.join();
        EXPECT_EQ(EngineTestAccess::externalNodeCount(engine), 0u);
        EXPECT_EQ(EngineTestAccess::retiredExternalNodeCount(engine), 1u);
    }
}

} // namespace
