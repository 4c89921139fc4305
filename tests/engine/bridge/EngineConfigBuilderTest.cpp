#include "engine/bridge/EngineConfigBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::BusConfig;
using engine::OutputDeviceConfig;
using engine::RoutingConfig;

using PairBuses = std::vector<std::pair<int, std::vector<std::string>>>;

// Indices are what the engine works with: buses and devices must keep their
// positions, pairs come in ascending order, and text arrives as UTF-8.
TEST(BuildEngineConfig, CopiesBusesAndDevicesFieldByField)
{
    RoutingConfig config;
    config.buses = {BusConfig{QStringLiteral("main")}, BusConfig{QStringLiteral("Bühne")},
                    BusConfig{QStringLiteral("foh")}};

    OutputDeviceConfig hardware;
    hardware.id = QStringLiteral("alsa:Scarlett 18i20 – Main");
    hardware.channelCount = 8;
    hardware.pairBuses.insert(3, {QStringLiteral("foh")});
    hardware.pairBuses.insert(0, {QStringLiteral("main"), QStringLiteral("Bühne")});
    hardware.fallbackDeviceId = QStringLiteral("pulse:default");

    OutputDeviceConfig leg;
    leg.id = QStringLiteral("srt:Arena feed");
    leg.virtualEndpoint = true;
    leg.sampleRate = 48000;
    leg.pairBuses.insert(0, {QStringLiteral("foh")});

    config.devices = {hardware, leg, OutputDeviceConfig{}};

    const audioengine::EngineConfig out = engine::buildEngineConfig(config);

    ASSERT_EQ(out.buses.size(), 3u);
    EXPECT_EQ(out.buses[0].id, "main");
    EXPECT_EQ(out.buses[1].id, "B\xC3\xBChne");
    EXPECT_EQ(out.buses[2].id, "foh");

    ASSERT_EQ(out.devices.size(), 3u);
    const audioengine::EngineDevice &d0 = out.devices[0];
    EXPECT_EQ(d0.id, "alsa:Scarlett 18i20 \xE2\x80\x93 Main");
    EXPECT_EQ(d0.channelCount, 8);
    EXPECT_EQ(d0.pairBuses, (PairBuses{{0, {"main", "B\xC3\xBChne"}}, {3, {"foh"}}}));
    EXPECT_EQ(d0.fallbackDeviceId, "pulse:default");
    EXPECT_FALSE(d0.virtualEndpoint);
    EXPECT_EQ(d0.sampleRate, 0);
    EXPECT_EQ(d0.leadNs, 0);

    const audioengine::EngineDevice &d1 = out.devices[1];
    EXPECT_EQ(d1.id, "srt:Arena feed");
    EXPECT_EQ(d1.channelCount, 2);
    EXPECT_EQ(d1.pairBuses, (PairBuses{{0, {"foh"}}}));
    EXPECT_TRUE(d1.virtualEndpoint);
    EXPECT_EQ(d1.sampleRate, 48000);
    EXPECT_TRUE(d1.fallbackDeviceId.empty());

    // A default device (the system default output) converts to the engine's
    // default device.
    const audioengine::EngineDevice &d2 = out.devices[2];
    const audioengine::EngineDevice fresh;
    EXPECT_EQ(d2.id, fresh.id);
    EXPECT_EQ(d2.channelCount, fresh.channelCount);
    EXPECT_TRUE(d2.pairBuses.empty());
    EXPECT_EQ(d2.virtualEndpoint, fresh.virtualEndpoint);
    EXPECT_EQ(d2.sampleRate, fresh.sampleRate);
}

// Conversion does not validate: what validation would reject still arrives
// at the engine unchanged, which then refuses what it cannot use.
TEST(BuildEngineConfig, ConvertsAnInvalidConfigurationUnchanged)
{
    RoutingConfig config;
    config.buses = {BusConfig{}, BusConfig{QStringLiteral("a")}, BusConfig{QStringLiteral("a")}};
    OutputDeviceConfig d;
    d.id = QStringLiteral("d");
    d.channelCount = 3;
    d.pairBuses.insert(-1, {QStringLiteral("ghost"), QString(), QStringLiteral("ghost")});
    d.pairBuses.insert(7, {});
    d.fallbackDeviceId = QStringLiteral("d");
    config.devices = {d, d};

    const audioengine::EngineConfig out = engine::buildEngineConfig(config);

    ASSERT_EQ(out.buses.size(), 3u);
    EXPECT_EQ(out.buses[0].id, "");
    EXPECT_EQ(out.buses[2].id, "a");
    ASSERT_EQ(out.devices.size(), 2u);
    for (const audioengine::EngineDevice &e : out.devices) {
        EXPECT_EQ(e.channelCount, 3);
        EXPECT_EQ(e.pairBuses, (PairBuses{{-1, {"ghost", "", "ghost"}}, {7, {}}}));
        EXPECT_EQ(e.fallbackDeviceId, "d");
    }
}

TEST(BuildEngineConfig, EmptyConfigurationGivesEmptyEngineConfig)
{
    const audioengine::EngineConfig out = engine::buildEngineConfig({});
    EXPECT_TRUE(out.buses.empty());
    EXPECT_TRUE(out.devices.empty());
}

} // namespace
