#include "tests/engine/audioengine/EngineTestSupport.h"

#include "engine/audioengine/PlatformBackendFactory.h"
#include "engine/devices/AudioIdentityProvider.h"
#include "engine/devices/RtAudioDeviceSource.h"
#include "tests/engine/devices/support/JackDummyServer.h"

#include <gtest/gtest.h>

#include <memory>

using audioengine::EngineEvent;
using audioengine::EngineTestAccess;
using namespace enginetest;

namespace {

// Waits for an event of `kind` about node `value`, dropping others.
bool awaitEvent(audioengine::Engine &engine, EngineEvent::Kind kind, int value)
{
    return eventually([&] {
        EngineEvent event;
        while (engine.nextEvent(event)) {
            if (event.kind == kind && event.value == value)
                return true;
        }
        return false;
    });
}

// A real JACK server goes away under a playing bus and comes back: the bus
// waits on the silent device meanwhile, and the engine never stops.
TEST(EngineDeviceLossJackTest, AKilledServerSendsBusesToSilenceAndARestartedOneTakesThemBack)
{
    testsupport::JackDummyServer jack;
    HVX_START_JACK_OR_SKIP(jack);

    // The device list is checked when the test says so, not on a timer.
    auto provider = std::make_unique<devices::AudioIdentityProvider>(std::make_unique<devices::RtAudioDeviceSource>(),
                                                                     3'600'000);
    devices::AudioIdentityProvider *watcher = provider.get();
    devices::Registry<devices::AudioDevice> registry(std::move(provider));
    audioengine::AudioEndpoints endpoints(&registry);
    audioengine::Engine::Options options;
    options.endpoints = &endpoints;
    options.backendFactory = audioengine::platformBackendFactory(&registry);
    options.decodeThreads = 1;
    audioengine::Engine engine(options);

    audioengine::EngineConfig config = busesOnly({"main"});
    audioengine::EngineDevice device;
    device.id = "jack:system";
    device.pairBuses = {{0, {"main"}}};
    config.devices.push_back(device);
    ASSERT_TRUE(engine.start(config));
    const auto &node = EngineTestAccess::node(engine, 0);
    ASSERT_TRUE(node.open) << "the dummy server's playback ports were not found";
    const std::uint32_t handle = EngineTestAccess::loadTapSource(engine, 0);
    ASSERT_NE(handle, audioengine::kInvalidSource);
    const std::uint64_t early = node.callbacks.load();
    ASSERT_TRUE(eventually([&] { return node.callbacks.load() > early + 10; }));

    jack.stop();
    ASSERT_TRUE(awaitEvent(engine, EngineEvent::Kind::DeviceLost, 0));
    flushControl(engine);
    EXPECT_TRUE(engine.isRunning());
    const int silent = EngineTestAccess::silentIndex(engine);
    EXPECT_EQ(EngineTestAccess::bus(engine, 0).routes.at(0).device, silent);
    EXPECT_EQ(EngineTestAccess::primaryIndex(engine), silent);
    const auto &binding = EngineTestAccess::slot(engine, handle)->bindings.at(0);
    EXPECT_EQ(binding.device, silent);
    EXPECT_TRUE(binding.tap);
    // The silent device plays the bus on the media clock meanwhile.
    const auto &silentNode = EngineTestAccess::node(engine, silent);
    const std::int64_t pulled = silentNode.framesPulled.load();
    EXPECT_TRUE(eventually([&] { return silentNode.framesPulled.load() > pulled + 4096; }));
    EXPECT_TRUE(watcher->checkForChanges());

    ASSERT_EQ(jack.start(), testsupport::JackDummyServer::Start::Running) << jack.error();
    EXPECT_TRUE(watcher->checkForChanges());
    ASSERT_TRUE(awaitEvent(engine, EngineEvent::Kind::BusFallback, 0));
    flushControl(engine);
    EXPECT_TRUE(node.open);
    EXPECT_EQ(EngineTestAccess::bus(engine, 0).routes.at(0).device, 0);
    EXPECT_EQ(EngineTestAccess::slot(engine, handle)->bindings.at(0).device, 0);
    EXPECT_EQ(engine.clockReferenceDeviceId(), "jack:system");
    const std::uint64_t back = node.callbacks.load();
    EXPECT_TRUE(eventually([&] { return node.callbacks.load() > back + 10; }));

    engine.stop();
}

} // namespace
