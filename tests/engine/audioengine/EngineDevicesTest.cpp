#include "tests/engine/audioengine/EngineTestSupport.h"

#include "engine/clk/ClockService.h"

#include <gtest/gtest.h>

#include <thread>

using audioengine::EngineTestAccess;
using namespace enginetest;

namespace {

audioengine::EngineConfig oneDevice(std::string id, int channels, std::vector<std::pair<int, std::vector<std::string>>> pairs,
                                    std::vector<std::string> buses, std::int64_t leadNs = 0)
{
    audioengine::EngineConfig config = busesOnly(std::move(buses));
    audioengine::EngineDevice device;
    device.id = std::move(id);
    device.channelCount = channels;
    device.pairBuses = std::move(pairs);
    device.leadNs = leadNs;
    config.devices.push_back(device);
    return config;
}

void expectHomedOnSilent(audioengine::Engine &engine, int bus, std::int64_t leadNs)
{
    const auto &routes = EngineTestAccess::bus(engine, bus).routes;
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].device, EngineTestAccess::silentIndex(engine));
    EXPECT_EQ(routes[0].slot, bus);
    EXPECT_EQ(routes[0].pair, 0);
    EXPECT_EQ(routes[0].leadNs, leadNs);
    EXPECT_TRUE(EngineTestAccess::silentInUse(engine));
}

TEST(EngineDevicesTest, ADeviceThatDoesNotExistLeavesItsBusesOnTheSilentDevice)
{
    EngineHarness harness({});
    audioengine::Engine &engine = *harness.engine;
    const std::string id = "jack:" + std::string(200, 'x');
    ASSERT_TRUE(engine.start(oneDevice(id, 2, {{0, {"main"}}}, {"main"})));

    audioengine::EngineEvent event;
    ASSERT_TRUE(engine.nextEvent(event));
    EXPECT_EQ(event.kind, audioengine::EngineEvent::Kind::DeviceOpenFailed);
    EXPECT_EQ(event.value, 0);
    EXPECT_EQ(event.textView(), id.substr(0, 159));
    EXPECT_FALSE(engine.nextEvent(event));

    expectHomedOnSilent(engine, 0, 0);
    EXPECT_EQ(EngineTestAccess::primaryIndex(engine), EngineTestAccess::silentIndex(engine));
    EXPECT_EQ(engine.clock().state(), clk::LockState::Free);
    EXPECT_TRUE(engine.clockReferenceDeviceId().empty());
}

TEST(EngineDevicesTest, ABusOnTwoPairsUsesTwoMixerSlots)
{
    struct Case
    {
        int endpointChannels;
        audioengine::ChannelPair secondPair;
    };
    for (const Case c : {Case{4, {2, 3}}, Case{2, {-1, -1}}}) {
        EngineHarness::Setup setup;
        setup.devices = {jackDevice("out", c.endpointChannels)};
        EngineHarness harness(setup);
        audioengine::Engine &engine = *harness.engine;
        ASSERT_TRUE(engine.start(oneDevice("jack:out", 4, {{0, {"main"}}, {1, {"main"}}}, {"main"})));

        const auto &node = EngineTestAccess::node(engine, 0);
        EXPECT_EQ(node.buses, (std::vector<int>{0, 0}));
        ASSERT_TRUE(node.mixer);
        EXPECT_EQ(node.mixer->busCount(), 2);
        EXPECT_EQ(node.mixer->matrix().assignment(0), (audioengine::ChannelPair{0, 1}));
        EXPECT_EQ(node.mixer->matrix().assignment(1), c.secondPair) << c.endpointChannels << " channels";
        const auto &routes = EngineTestAccess::bus(engine, 0).routes;
        ASSERT_EQ(routes.size(), 2u);
        EXPECT_EQ(routes[0].slot, 0);
        EXPECT_EQ(routes[1].slot, 1);
        EXPECT_EQ(routes[1].pair, 1);

        // The device that opened drives the media clock.
        EXPECT_EQ(EngineTestAccess::primaryIndex(engine), 0);
        EXPECT_EQ(engine.clockReferenceDeviceId(), "jack:out");
        const clk::SyncStats stats = engine.deviceStats("jack:out");
        EXPECT_EQ(stats.lockState, clk::LockState::Free);
        EXPECT_EQ(stats.correctionPpb, 0);
    }
}

TEST(EngineDevicesTest, AFailedReopenHomesItsBusesOnTheSilentDeviceWithTheirLead)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("out")};
    setup.script = std::make_shared<ScriptedBackend::Script>();
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(oneDevice("jack:out", 2, {{0, {"a", "b"}}}, {"a", "b"}, 7'000'000)));
    ASSERT_TRUE(EngineTestAccess::node(engine, 0).open);
    EXPECT_FALSE(EngineTestAccess::silentInUse(engine));

    setup.script->failOpen = true;
    EXPECT_FALSE(EngineTestAccess::reopen(engine, 0, {0, 1}));

    expectHomedOnSilent(engine, 0, 7'000'000);
    expectHomedOnSilent(engine, 1, 7'000'000);
    const auto &node = EngineTestAccess::node(engine, 0);
    EXPECT_FALSE(node.open);
    EXPECT_FALSE(node.mixer);
    EXPECT_EQ(engine.deviceStats("jack:out").lockState, clk::LockState::Unlocked);
    // The clock moved to the silent device with the device gone.
    EXPECT_EQ(EngineTestAccess::primaryIndex(engine), EngineTestAccess::silentIndex(engine));
}

// How a tap stood before the reopen and how it must stand after it.
struct GateCase
{
    const char *name;
    float gain;
    audioengine::Ramp preRamp;
    std::int64_t startNs;
    std::int64_t switchNs;
    audioengine::Ramp postRamp;
    bool stopWhenSilent;
    float gainAfter;
    audioengine::Ramp preRampAfter;
};

constexpr std::int64_t kNone = audioengine::SourceTap::kNoTime;
constexpr float kTenMsStep = 1.0f / 480.0f;

class EngineReopenTapTest : public ::testing::TestWithParam<GateCase>
{
};

TEST_P(EngineReopenTapTest, ATapKeepsItsScheduleAndFadeAcrossAReopen)
{
    const GateCase &c = GetParam();
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("out")};
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(oneDevice("jack:out", 2, {{0, {"main"}}}, {"main"})));
    const std::uint32_t handle = EngineTestAccess::loadTapSource(engine, 0);
    ASSERT_NE(handle, audioengine::kInvalidSource);

    audioengine::SourceTap *before = EngineTestAccess::slot(engine, handle)->bindings.at(0).tap;
    ASSERT_TRUE(before);
    before->gain = c.gain;
    before->previousGain = c.gain;
    before->preRamp = c.preRamp;
    before->startNs = c.startNs;
    before->postRamp = c.postRamp;
    before->switchNs = c.switchNs;
    before->stopWhenSilent = c.stopWhenSilent;
    before->trim = 0.5f;
    before->active = true;

    ASSERT_TRUE(EngineTestAccess::reopen(engine, 0, {0}));

    const auto &binding = EngineTestAccess::slot(engine, handle)->bindings.at(0);
    ASSERT_TRUE(binding.tap);
    const audioengine::SourceTap &after = *binding.tap;
    EXPECT_TRUE(after.active.load());
    EXPECT_EQ(after.startNs.load(), c.startNs);
    EXPECT_EQ(after.switchNs.load(), c.switchNs);
    EXPECT_EQ(after.postRamp.load(), c.postRamp);
    EXPECT_EQ(after.stopWhenSilent.load(), c.stopWhenSilent);
    EXPECT_FLOAT_EQ(after.trim.load(), 0.5f);
    EXPECT_FLOAT_EQ(after.gain.load(), c.gainAfter);
    EXPECT_EQ(after.preRamp.load(), c.preRampAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Gates, EngineReopenTapTest,
    ::testing::Values(
        // Waiting for a start 10 s ahead: still waits, still fades in.
        GateCase{"FutureStart", 0.0f, {1.0f, 0.01f}, 10'000'000'000, kNone, {1.0f, 1.0f}, false, 0.0f, {1.0f, 0.01f}},
        // Playing with a stop scheduled: fades back in over 10 ms, the stop stays.
        GateCase{"ScheduledStop", 1.0f, {1.0f, 1.0f}, kNone, 20'000'000'000, {0.0f, 0.001f}, true, 0.0f,
                 {1.0f, kTenMsStep}},
        // Fading out: goes on from where it was, never back to full level.
        GateCase{"FadingOut", 0.6f, {0.0f, 0.001f}, kNone, kNone, {1.0f, 1.0f}, true, 0.6f, {0.0f, 0.001f}}),
    [](const ::testing::TestParamInfo<GateCase> &info) { return std::string(info.param.name); });

TEST(EngineDevicesTest, StopWaitsForTheControlThreadInTheMiddleOfAReopen)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("out")};
    setup.script = std::make_shared<ScriptedBackend::Script>();
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(oneDevice("jack:out", 2, {{0, {"main"}}}, {"main"})));
    ASSERT_EQ(setup.script->opensEntered.load(), 1);

    setup.script->holdOpen = true;
    engine.postToControl([&engine] { EngineTestAccess::reopenOnControl(engine, 0, {0}); });
    ASSERT_TRUE(eventually([&] { return setup.script->opensEntered.load() == 2; }));

    harness.clock.release();
    std::thread stopper([&] { engine.stop(); });
    ASSERT_TRUE(eventually([&] { return !engine.isRunning(); }));
    setup.script->letOpensFinish();
    stopper.join();

    // The reopen finished with a new backend, and stop closed that one.
    auto *backend = dynamic_cast<ScriptedBackend *>(EngineTestAccess::node(engine, 0).backend.get());
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend, harness.scripted.back());
    EXPECT_FALSE(backend->isRunning());
    EXPECT_FALSE(backend->isOpen());
}

} // namespace
