#include "tests/engine/audioengine/SourcesTestSupport.h"

#include "engine/audioengine/AudioEndpoints.h"
#include "engine/clk/ClockService.h"
#include "engine/devices/AudioProvider.h"
#include "engine/devices/Registry.h"
#include "tests/engine/devices/support/JackDummyServer.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace sourcestest;

namespace {

// End to end on a real device: a generated file plays through a bus on the
// JACK dummy server's system ports, on the platform's own backend.
TEST(EngineSourcesJackTest, AFilePlaysThroughABusOnJackAndEnds)
{
    testsupport::JackDummyServer jack;
    HVX_START_JACK_OR_SKIP(jack);
    const std::string path = audiotest::makeSweepFile(fixtures::MediaFormat::Wav, kRate, 500);
    ASSERT_FALSE(path.empty());

    devices::Registry<devices::AudioDevice> registry(devices::makeAudioProvider());
    audioengine::AudioEndpoints endpoints(&registry);
    audioengine::Engine::Options options;
    options.endpoints = &endpoints;
    options.decodeThreads = 2;
    Engine engine(options);

    audioengine::EngineConfig config = enginetest::busesOnly({"main"});
    audioengine::EngineDevice device;
    device.id = "jack:system";
    device.channelCount = 2;
    device.pairBuses = {{0, {"main"}}};
    config.devices.push_back(device);
    ASSERT_TRUE(engine.start(config));
    ASSERT_EQ(EngineTestAccess::primaryIndex(engine), 0) << "the JACK device is the clock's reference";

    const std::uint32_t handle = engine.loadSource(request(path));
    ASSERT_NE(handle, audioengine::kInvalidSource);
    const std::int64_t framesBefore = engine.clock().framesRenderedNow();
    const std::int64_t mediaBefore = engine.clock().mediaNowNs();
    const auto wallBefore = std::chrono::steady_clock::now();
    engine.play(handle, 0.0);

    bool finished = false;
    ASSERT_TRUE(enginetest::eventually([&] {
        for (const auto &event : drainEvents(engine))
            finished = finished || (event.kind == audioengine::EngineEvent::Kind::SourceFinished && event.source == handle);
        return finished;
    }));
    const std::int64_t frames = engine.clock().framesRenderedNow() - framesBefore;
    const std::int64_t media = engine.clock().mediaNowNs() - mediaBefore;
    const double wallNs =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - wallBefore).count());

    const auto &node = EngineTestAccess::node(engine, 0);
    EXPECT_EQ(node.lastBlockFrames.load(), 256);
    EXPECT_EQ(node.sampleRate.load(), 48000);
    EXPECT_GT(node.callbacks.load(), 0u);
    // The whole file went through the device, and media time is the device's
    // frames at its rate.
    EXPECT_GE(frames, nsToFrames(500'000'000));
    EXPECT_NEAR(static_cast<double>(media), static_cast<double>(framesToNs(frames)), 256.0 * 1e9 / kRate);
    // The dummy driver paces blocks at its rate against real time.
    EXPECT_GT(static_cast<double>(media) / wallNs, 0.5);
    EXPECT_LT(static_cast<double>(media) / wallNs, 1.5);
    EXPECT_TRUE(enginetest::eventually([&] {
        const audioengine::SourcePlayhead playhead = engine.playhead(handle);
        return playhead.valid && playhead.positionNs == 0;
    })) << "rewound to the cue-in after the end";

    engine.stop();
}

} // namespace
