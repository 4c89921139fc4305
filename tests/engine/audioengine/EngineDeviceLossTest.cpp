#include "tests/engine/audioengine/EngineTestSupport.h"

#include "engine/clk/ClockService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using audioengine::EngineEvent;
using audioengine::EngineTestAccess;
using namespace enginetest;

namespace {

using Kind = EngineEvent::Kind;

struct DeviceSpec
{
    std::string id;
    std::string fallback;
    std::vector<std::pair<int, std::vector<std::string>>> pairs;
    int channels = 2;
};

audioengine::EngineConfig configFor(std::vector<std::string> buses, const std::vector<DeviceSpec> &devices)
{
    audioengine::EngineConfig config = busesOnly(std::move(buses));
    for (const DeviceSpec &spec : devices) {
        audioengine::EngineDevice device;
        device.id = spec.id;
        device.channelCount = spec.channels;
        device.pairBuses = spec.pairs;
        device.fallbackDeviceId = spec.fallback;
        config.devices.push_back(device);
    }
    return config;
}

struct SeenEvent
{
    Kind kind;
    int value;
    std::string text;

    bool operator==(const SeenEvent &) const = default;
};

std::ostream &operator<<(std::ostream &out, const SeenEvent &event)
{
    return out << "{kind " << static_cast<int>(event.kind) << ", " << event.value << ", \"" << event.text << "\"}";
}

std::vector<SeenEvent> drainEvents(audioengine::Engine &engine)
{
    std::vector<SeenEvent> events;
    EngineEvent event;
    while (engine.nextEvent(event))
        events.push_back(SeenEvent{event.kind, event.value, std::string(event.textView())});
    return events;
}

// Makes a loaded tap audible at full level at once, as a playing source is.
void playAtFullLevel(audioengine::SourceTap &tap)
{
    tap.gain = 1.0f;
    tap.previousGain = 1.0f;
    tap.preRamp = audioengine::Ramp{1.0f, 1.0f};
    tap.active = true;
}

const audioengine::Engine::TapBinding &onlyBinding(audioengine::Engine &engine, std::uint32_t handle)
{
    const auto &bindings = EngineTestAccess::slot(engine, handle)->bindings;
    EXPECT_EQ(bindings.size(), 1u);
    return bindings.at(0);
}

// A device is unplugged: gone from the platform's list.
void unplug(EngineHarness &harness, const std::string &nativeId)
{
    ASSERT_TRUE(harness.provider().removeDevice("jack:" + nativeId));
    flushControl(*harness.engine);
}

void plugIn(EngineHarness &harness, const std::string &nativeId, int channels = 2)
{
    harness.provider().addDevice(jackDevice(nativeId, channels));
    flushControl(*harness.engine);
}

// Where bus "main", playing on device A (node 0) only, lands when A goes,
// depending on A's fallback chain and on which devices are plugged in.
struct FallbackCase
{
    const char *name;
    std::vector<std::string> plugged; // besides A
    std::vector<DeviceSpec> others;   // nodes 1.. in order
    std::string fallbackOfA;
    int landsOn;     // node index; -1 the silent device
    int reference;   // node index; -1 the silent device
};

class EngineFallbackTest : public ::testing::TestWithParam<FallbackCase>
{
};

TEST_P(EngineFallbackTest, ALostDeviceMovesItsBusAlongTheFallbackChain)
{
    const FallbackCase &c = GetParam();
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("a")};
    for (const std::string &id : c.plugged)
        setup.devices.push_back(jackDevice(id));
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;

    std::vector<DeviceSpec> devices = {DeviceSpec{"jack:a", c.fallbackOfA, {{0, {"main"}}}}};
    devices.insert(devices.end(), c.others.begin(), c.others.end());
    ASSERT_TRUE(engine.start(configFor({"main", "aux"}, devices)));
    ASSERT_EQ(EngineTestAccess::primaryIndex(engine), 0);
    const std::uint32_t handle = EngineTestAccess::loadTapSource(engine, 0);
    ASSERT_NE(handle, audioengine::kInvalidSource);
    playAtFullLevel(*onlyBinding(engine, handle).tap);
    drainEvents(engine);

    unplug(harness, "a");

    const int silent = EngineTestAccess::silentIndex(engine);
    const int landsOn = c.landsOn < 0 ? silent : c.landsOn;
    std::vector<SeenEvent> expected = {{Kind::DeviceLost, 0, "jack:a"}};
    if (c.landsOn >= 0)
        expected.push_back({Kind::BusFallback, c.landsOn, "jack:a"});
    EXPECT_EQ(drainEvents(engine), expected);

    EXPECT_TRUE(engine.isRunning());
    EXPECT_FALSE(EngineTestAccess::node(engine, 0).open);
    const auto &routes = EngineTestAccess::bus(engine, 0).routes;
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].device, landsOn);
    EXPECT_EQ(routes[0].pair, 0);
    EXPECT_TRUE(EngineTestAccess::node(engine, landsOn).open);

    // The source followed its bus and fades back in over 10 ms.
    const auto &binding = onlyBinding(engine, handle);
    EXPECT_EQ(binding.device, landsOn);
    ASSERT_TRUE(binding.tap);
    EXPECT_TRUE(binding.tap->active.load());
    // Its gain started at 0; on the silent device the pacer may already have
    // mixed a block or two of the fade.
    EXPECT_EQ(binding.tap->preRamp.load(), (audioengine::Ramp{1.0f, 1.0f / 480.0f}));

    // The clock reference was A; it is chosen again.
    EXPECT_EQ(EngineTestAccess::primaryIndex(engine), c.reference < 0 ? silent : c.reference);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, EngineFallbackTest,
    ::testing::Values(
        FallbackCase{"ToAnOpenFallback", {"b"}, {{"jack:b", "", {{0, {"aux"}}}}}, "jack:b", 1, 1},
        FallbackCase{"ToAClosedFallback", {"b"}, {{"jack:b", "", {}}}, "jack:b", 1, 1},
        FallbackCase{"PastAnAbsentFallback", {"c"}, {{"jack:b", "jack:c", {}}, {"jack:c", "", {}}}, "jack:b", 2, 2},
        FallbackCase{"NoFallback", {"b"}, {{"jack:b", "", {{0, {"aux"}}}}}, "", -1, 1},
        FallbackCase{"AChainThatLoopsEnds", {}, {{"jack:b", "jack:a", {}}}, "jack:b", -1, -1},
        FallbackCase{"AnUnknownFallback", {}, {}, "jack:nowhere", -1, -1}),
    [](const ::testing::TestParamInfo<FallbackCase> &info) { return std::string(info.param.name); });

TEST(EngineDeviceLossTest, ADeviceThatComesBackTakesItsWaitingBusesOnItsPair)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("a", 4), jackDevice("b")};
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    // "fx" falls back to B when A goes; "main" has nowhere to go but silence.
    ASSERT_TRUE(engine.start(configFor({"main", "fx"}, {{"jack:a", "", {{1, {"main"}}, {0, {"fx"}}}, 4},
                                                        {"jack:b", "", {}}})));
    const std::uint32_t handle = EngineTestAccess::loadTapSource(engine, 0);
    playAtFullLevel(*onlyBinding(engine, handle).tap);
    EXPECT_EQ(engine.clockReferenceDeviceId(), "jack:a");

    // A goes: both buses wait on the silent device.
    unplug(harness, "a");
    EXPECT_EQ(drainEvents(engine), (std::vector<SeenEvent>{{Kind::DeviceLost, 0, "jack:a"}}));
    EXPECT_EQ(EngineTestAccess::bus(engine, 0).routes.at(0).device, EngineTestAccess::silentIndex(engine));
    EXPECT_TRUE(engine.clockReferenceDeviceId().empty());
    EXPECT_EQ(EngineTestAccess::primaryIndex(engine), EngineTestAccess::silentIndex(engine));

    // "fx" is moved by hand to B meanwhile; it stays there.
    ASSERT_TRUE(engine.setBusRoutes("fx", {{"jack:b", 0}}));

    plugIn(harness, "a", 4);
    EXPECT_EQ(drainEvents(engine), (std::vector<SeenEvent>{{Kind::BusFallback, 0, "jack:a"}}));
    const auto &node = EngineTestAccess::node(engine, 0);
    ASSERT_TRUE(node.open);
    EXPECT_EQ(node.buses, (std::vector<int>{0}));
    const auto &routes = EngineTestAccess::bus(engine, 0).routes;
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].device, 0);
    EXPECT_EQ(routes[0].pair, 1);
    ASSERT_TRUE(node.mixer);
    EXPECT_EQ(node.mixer->matrix().assignment(routes[0].slot), (audioengine::ChannelPair{2, 3}));
    EXPECT_EQ(EngineTestAccess::bus(engine, 1).routes.at(0).device, 1);
    EXPECT_FALSE(EngineTestAccess::silentInUse(engine));

    const auto &binding = onlyBinding(engine, handle);
    EXPECT_EQ(binding.device, 0);
    EXPECT_EQ(binding.pair, 1);
    ASSERT_TRUE(binding.tap);
    EXPECT_TRUE(binding.tap->active.load());

    // B has driven the media clock since "fx" opened it, and keeps it.
    EXPECT_EQ(engine.clockReferenceDeviceId(), "jack:b");

    // Nothing waits any more: another check changes nothing.
    EngineTestAccess::reconcileDevices(engine);
    EXPECT_TRUE(drainEvents(engine).empty());
}

TEST(EngineDeviceLossTest, TheReturningDeviceDrivesTheMediaClockAgain)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("a")};
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(configFor({"main"}, {{"jack:a", "", {{0, {"main"}}}}})));
    const std::int64_t before = engine.clock().mediaNowNs();

    unplug(harness, "a");
    EXPECT_EQ(EngineTestAccess::primaryIndex(engine), EngineTestAccess::silentIndex(engine));
    EXPECT_TRUE(EngineTestAccess::silentInUse(engine));
    plugIn(harness, "a");
    EXPECT_EQ(EngineTestAccess::primaryIndex(engine), 0);
    EXPECT_EQ(engine.clockReferenceDeviceId(), "jack:a");
    EXPECT_FALSE(EngineTestAccess::silentInUse(engine));
    // Handing the clock over never takes media time back.
    EXPECT_GE(engine.clock().mediaNowNs(), before);
}

TEST(EngineDeviceLossTest, ABusThatLandedOnAFallbackStaysThereWhenItsDeviceReturns)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("a"), jackDevice("b")};
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(configFor({"main"}, {{"jack:a", "jack:b", {{0, {"main"}}}}, {"jack:b", "", {}}})));

    unplug(harness, "a");
    plugIn(harness, "a");
    EXPECT_EQ(drainEvents(engine), (std::vector<SeenEvent>{{Kind::DeviceLost, 0, "jack:a"},
                                                           {Kind::BusFallback, 1, "jack:a"}}));
    EXPECT_EQ(EngineTestAccess::bus(engine, 0).routes.at(0).device, 1);
    EXPECT_FALSE(EngineTestAccess::node(engine, 0).open);
    // The reference moved to B with the loss and does not go back to a
    // device that plays nothing.
    EXPECT_EQ(engine.clockReferenceDeviceId(), "jack:b");
}

TEST(EngineDeviceLossTest, ABackendReportingItsDeviceLostIsHandledWithoutAListChange)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("a"), jackDevice("b")};
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(configFor({"main"}, {{"jack:a", "jack:b", {{0, {"main"}}}}, {"jack:b", "", {}}})));
    ASSERT_TRUE(harness.capture(0));

    // The control thread's own pass sees the loss.
    harness.capture(0)->loseDevice();
    std::vector<SeenEvent> events;
    ASSERT_TRUE(eventually([&] {
        flushControl(engine);
        const std::vector<SeenEvent> more = drainEvents(engine);
        events.insert(events.end(), more.begin(), more.end());
        return events.size() >= 2;
    }));
    EXPECT_EQ(events, (std::vector<SeenEvent>{{Kind::DeviceLost, 0, "jack:a"}, {Kind::BusFallback, 1, "jack:a"}}));
    EXPECT_EQ(EngineTestAccess::bus(engine, 0).routes.at(0).device, 1);
}

// A playing sound moved onto its fallback starts there without a click: no
// step between output samples is larger than the sine's own steepest step
// plus what the 10 ms fade-in adds.
TEST(EngineDeviceLossTest, TheFallbackDeviceStartsTheSoundWithoutAStep)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("a"), jackDevice("b")};
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(configFor({"main"}, {{"jack:a", "jack:b", {{0, {"main"}}}}, {"jack:b", "", {}}})));
    const std::uint32_t handle = EngineTestAccess::loadTapSource(engine, 0);

    constexpr double kAmplitude = 0.5;
    constexpr double kHz = 1000.0;
    constexpr int kRate = 48000;
    constexpr int kBlock = 256;
    std::int64_t written = 0;
    const auto feed = [&](audioengine::SourceTap &tap, int frames) {
        std::vector<float> samples(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i)
            samples[static_cast<std::size_t>(i)] = static_cast<float>(
                kAmplitude * std::sin(2.0 * std::numbers::pi * kHz * static_cast<double>(written + i) / kRate));
        const float *channels[2] = {samples.data(), samples.data()};
        ASSERT_EQ(tap.ring.write(channels, static_cast<std::uint64_t>(frames)), static_cast<std::uint64_t>(frames));
        written += frames;
    };

    audioengine::SourceTap &before = *onlyBinding(engine, handle).tap;
    playAtFullLevel(before);
    for (int i = 0; i < 4; ++i) {
        feed(before, kBlock);
        ASSERT_EQ(harness.capture(0)->pumpBlock(), kBlock);
    }

    unplug(harness, "a");
    const auto &binding = onlyBinding(engine, handle);
    ASSERT_EQ(binding.device, 1);
    ASSERT_TRUE(binding.tap);
    audioengine::CaptureDeviceBackend *fallback = harness.capture(harness.captureCount() - 1);
    ASSERT_TRUE(fallback);
    for (int i = 0; i < 8; ++i) {
        feed(*binding.tap, kBlock);
        ASSERT_EQ(fallback->pumpBlock(), kBlock);
    }

    const std::vector<float> heard = fallback->recording()->samples();
    ASSERT_EQ(heard.size(), 2u * 8 * kBlock);
    const double ownStep = kAmplitude * 2.0 * std::numbers::pi * kHz / kRate;
    const double bound = ownStep + kAmplitude / 480.0 + 1e-4;
    float previous = 0.0f;
    double largest = 0.0;
    float loudest = 0.0f;
    for (std::size_t i = 0; i < heard.size(); i += 2) {
        largest = std::max(largest, static_cast<double>(std::fabs(heard[i] - previous)));
        loudest = std::max(loudest, std::fabs(heard[i]));
        previous = heard[i];
    }
    EXPECT_LE(largest, bound);
    // And the sound did come back at full level.
    EXPECT_NEAR(loudest, kAmplitude, 0.01);
}

TEST(EngineDeviceLossTest, TheReferencePolicyDecidesTheReferenceAfterALoss)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("a"), jackDevice("b")};
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(configFor({"main", "aux"}, {{"jack:a", "", {{0, {"main"}}}},
                                                         {"jack:b", "", {{0, {"aux"}}}}})));
    ASSERT_EQ(EngineTestAccess::primaryIndex(engine), 0);

    // Only the internal clock: the silent device drives the media clock.
    engine.setClockReferencePolicy(clk::ReferencePolicy{2, {}});
    EXPECT_EQ(EngineTestAccess::primaryIndex(engine), EngineTestAccess::silentIndex(engine));
    unplug(harness, "a");
    EXPECT_EQ(EngineTestAccess::primaryIndex(engine), EngineTestAccess::silentIndex(engine));

    // Back to automatic: the first open device, B, at the next check.
    engine.setClockReferencePolicy(clk::ReferencePolicy{0, {}});
    EngineTestAccess::reconcileDevices(engine);
    EXPECT_EQ(EngineTestAccess::primaryIndex(engine), 1);
    EXPECT_EQ(engine.clockReferenceDeviceId(), "jack:b");
}

} // namespace
