#include "tests/engine/audioengine/EngineTestSupport.h"

#include "engine/audioengine/BusChannelLevel.h"

#include <gtest/gtest.h>

#include <functional>

using audioengine::EngineTestAccess;
using namespace enginetest;

namespace {

// Bus "a" plays on a device, bus "b" has none and lives on the silent device.
audioengine::EngineConfig deviceAndSilentBus()
{
    audioengine::EngineConfig config = busesOnly({"a", "b"});
    audioengine::EngineDevice device;
    device.id = "jack:out";
    device.pairBuses = {{0, {"a"}}};
    config.devices.push_back(device);
    return config;
}

struct SettingCase
{
    const char *name;
    std::function<void(audioengine::Engine &, int bus)> apply;
    std::function<void(const audioengine::Engine::BusNode &, audioengine::BusMixer &, int slot)> expect;
};

const SettingCase kSettings[] = {
    {"Gain", [](auto &e, int b) { e.setBusMasterGain(b, 0.5f); },
     [](const auto &bus, auto &mixer, int slot) {
         EXPECT_FLOAT_EQ(bus.masterGain, 0.5f);
         EXPECT_FLOAT_EQ(mixer.masterGain(slot), 0.5f);
     }},
    {"Mute", [](auto &e, int b) { e.setBusMasterGain(b, 0.0f); },
     [](const auto &bus, auto &mixer, int slot) {
         EXPECT_FLOAT_EQ(bus.masterGain, 0.0f);
         EXPECT_FLOAT_EQ(mixer.masterGain(slot), 0.0f);
     }},
    {"NegativeGainIgnored", [](auto &e, int b) { e.setBusMasterGain(b, -0.5f); },
     [](const auto &bus, auto &mixer, int slot) {
         EXPECT_FLOAT_EQ(bus.masterGain, 1.0f);
         EXPECT_FLOAT_EQ(mixer.masterGain(slot), 1.0f);
     }},
    {"EqBand", [](auto &e, int b) { e.setBusEqBandGain(b, 3, 6.0); },
     [](const auto &bus, auto &mixer, int slot) {
         EXPECT_DOUBLE_EQ(bus.eqBandGains[3], 6.0);
         EXPECT_DOUBLE_EQ(mixer.eqBandGain(slot, 3), 6.0);
     }},
    {"EqBandClamped", [](auto &e, int b) { e.setBusEqBandGain(b, 9, 20.0); },
     [](const auto &bus, auto &mixer, int slot) {
         EXPECT_DOUBLE_EQ(bus.eqBandGains[9], 12.0);
         EXPECT_DOUBLE_EQ(mixer.eqBandGain(slot, 9), 12.0);
     }},
    {"EqBandOutOfRange", [](auto &e, int b) { e.setBusEqBandGain(b, 10, 6.0); },
     [](const auto &bus, auto &, int) {
         for (double gain : bus.eqBandGains)
             EXPECT_DOUBLE_EQ(gain, 0.0);
     }},
    {"EqOff", [](auto &e, int b) { e.setBusEqEnabled(b, false); },
     [](const auto &bus, auto &mixer, int slot) {
         EXPECT_FALSE(bus.eqEnabled);
         EXPECT_FALSE(mixer.isEqEnabled(slot));
     }},
    {"Mono", [](auto &e, int b) { e.setBusMonoSumming(b, true); },
     [](const auto &bus, auto &mixer, int slot) {
         EXPECT_TRUE(bus.monoSumming);
         EXPECT_TRUE(mixer.isMonoSumming(slot));
     }},
};

class EngineBusSettingTest : public ::testing::TestWithParam<SettingCase>
{
};

TEST_P(EngineBusSettingTest, ASettingReachesTheBusAndEveryMixerThatCarriesIt)
{
    const SettingCase &c = GetParam();
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("out")};
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(deviceAndSilentBus()));

    c.apply(engine, 0);
    c.apply(engine, 1);
    flushControl(engine);

    auto &device = EngineTestAccess::node(engine, 0);
    auto &silent = EngineTestAccess::node(engine, EngineTestAccess::silentIndex(engine));
    {
        SCOPED_TRACE("bus on the device");
        c.expect(EngineTestAccess::bus(engine, 0), *device.mixer, 0);
    }
    {
        SCOPED_TRACE("bus on the silent device");
        c.expect(EngineTestAccess::bus(engine, 1), *silent.mixer, 1);
    }
    {
        SCOPED_TRACE("a new mixer after a reopen");
        ASSERT_TRUE(EngineTestAccess::reopen(engine, 0, {0}));
        c.expect(EngineTestAccess::bus(engine, 0), *device.mixer, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, EngineBusSettingTest, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<SettingCase> &info) { return std::string(info.param.name); });

TEST(EngineBusLevelTest, TheSilentDeviceMetersTheBusesItCarries)
{
    EngineHarness harness({});
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(busesOnly({"a", "b", "c"})));
    ASSERT_TRUE(harness.clock.waitParked(0));

    // A constant 0.5 on both channels of bus "b".
    audioengine::SourceTap *tap = EngineTestAccess::addSilentTap(engine, 1);
    ASSERT_TRUE(tap);
    std::vector<float> half(8192, 0.5f);
    const float *planes[] = {half.data(), half.data()};
    ASSERT_EQ(tap->ring.write(planes, half.size()), half.size());
    tap->active = true;

    // Acknowledge what is there, so the next snapshots cover only new blocks.
    engine.takeBusLevels();
    flushControl(engine);
    engine.takeBusLevels();
    flushControl(engine);

    harness.clock.setLimit(harness.clock.startNs() + 20 * 5'333'333);
    std::vector<audioengine::BusChannelLevel> levels;
    ASSERT_TRUE(eventually([&] {
        levels = engine.takeBusLevels();
        return levels.size() == 6 && levels[2].peak > 0.0f;
    }));
    for (int channel = 0; channel < 6; ++channel) {
        const bool fed = channel == 2 || channel == 3;
        EXPECT_NEAR(levels[channel].peak, fed ? 0.5f : 0.0f, 1e-3) << "channel " << channel;
        EXPECT_NEAR(levels[channel].rms, fed ? 0.5f : 0.0f, 1e-3) << "channel " << channel;
    }
}

TEST(EngineBusLevelTest, LevelsAreZeroAfterStop)
{
    EngineHarness harness({});
    audioengine::Engine &engine = *harness.engine;
    ASSERT_TRUE(engine.start(busesOnly({"a"})));
    harness.shutDown();
    for (const auto &level : engine.takeBusLevels()) {
        EXPECT_EQ(level.peak, 0.0f);
        EXPECT_EQ(level.rms, 0.0f);
    }
}

} // namespace
