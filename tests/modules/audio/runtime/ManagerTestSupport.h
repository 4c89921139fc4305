#pragma once

#include "modules/audio/config/AudioConfigManager.h"
#include "modules/audio/config/RoutingConfigBuilder.h"
#include "modules/audio/runtime/AudioManager.h"
#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "tests/modules/audio/AudioTestSupport.h"
#include "tests/modules/audio/runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace runtimetest {

// An audio manager over a configuration of its own and a facade started
// from that configuration's routing, as the console's start-up makes them.
// The configuration's outputs: "out1" is pair 1 and "out2" pair 2 of the
// present device "jack:out" (four channels).
class ManagerTest : public ::testing::Test
{
protected:
    ManagerTest()
    {
        config.setOutputs(&registry);
        registry.upsert(audio_test::deviceOutput(QStringLiteral("out1"), QStringLiteral("jack:out#1")));
        registry.upsert(audio_test::deviceOutput(QStringLiteral("out2"), QStringLiteral("jack:out#2")));
    }

    ~ManagerTest() override
    {
        manager.reset();
        harness.reset();
    }

    // Starts the facade from the buses configured so far, then the manager.
    void start(int spareBuses = 2)
    {
        const QList<engine::AudioDeviceInfo> present = {{QStringLiteral("jack:out"), QStringLiteral("out"), 4}};
        BridgeHarness::Setup setup;
        setup.routing = audio::buildRoutingConfig(config, present);
        setup.devices = {enginetest::jackDevice("out", 4)};
        setup.spareBuses = spareBuses;
        harness = std::make_unique<BridgeHarness>(std::move(setup));
        ASSERT_TRUE(harness->started);
        manager = std::make_unique<AudioManager>(harness->bridge, &config, nullptr, [this] { return nowMs; });
        harness->settle();
    }

    PhysicalOutputRegistry registry;
    AudioConfigManager config;
    std::int64_t nowMs = 1'000;
    std::unique_ptr<BridgeHarness> harness;
    std::unique_ptr<AudioManager> manager;
};

} // namespace runtimetest
