#include "tests/engine/audioengine/EngineTestSupport.h"

#include "engine/audioengine/SourceFeeder.h"
#include "engine/audioengine/SourceLoadRequest.h"
#include "tests/engine/codec/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using audioengine::EngineTestAccess;
using namespace enginetest;

namespace {

constexpr int kBlock = 256;
constexpr std::int64_t kFrameNs = 1'000'000'000 / 48000 + 1;

// The source's open taps each hold a block (or their file is done).
bool ringsReady(audioengine::Engine &engine, std::uint32_t handle)
{
    bool ready = true;
    engine.runOnControl([&] {
        for (const auto &binding : EngineTestAccess::slot(engine, handle)->bindings) {
            if (!binding.tap || !binding.feeder || binding.retired)
                continue;
            const auto &ring = binding.tap->ring;
            if (binding.resumePending
                || (ring.writeCount.load() - ring.readCount.load() < kBlock && !binding.feeder->isFinished()))
                ready = false;
        }
        return true;
    });
    return ready;
}

void pump(audioengine::Engine &engine, audioengine::CaptureDeviceBackend &device, std::uint32_t handle, int blocks)
{
    for (int i = 0; i < blocks; ++i) {
        ASSERT_TRUE(eventually([&] { return ringsReady(engine, handle); }));
        ASSERT_EQ(device.pumpBlock(), kBlock);
    }
}

bool positionReaches(audioengine::Engine &engine, std::uint32_t handle, std::int64_t frames)
{
    const std::int64_t expected = frames * 1'000'000'000 / 48000;
    return eventually([&] {
        const audioengine::SourcePlayhead playhead = engine.playhead(handle);
        return playhead.valid && std::llabs(playhead.positionNs - expected) <= kFrameNs;
    });
}

// A file source playing on a device that is unplugged goes on on the
// fallback from where it was heard, not from its start.
TEST(EngineDeviceLossSourceTest, APlayingSourceGoesOnFromItsPositionOnTheFallback)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("a"), jackDevice("b")};
    setup.controlTimeoutMs = 10000;
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    audioengine::EngineConfig config = busesOnly({"main"});
    audioengine::EngineDevice a;
    a.id = "jack:a";
    a.pairBuses = {{0, {"main"}}};
    a.fallbackDeviceId = "jack:b";
    audioengine::EngineDevice b;
    b.id = "jack:b";
    config.devices = {a, b};
    ASSERT_TRUE(engine.start(config));

    audioengine::SourceLoadRequest request;
    request.path = audiotest::makeSweepFile(fixtures::MediaFormat::Wav, 48000, 3000);
    request.busIds = {"main"};
    const std::uint32_t handle = engine.loadSource(request);
    ASSERT_NE(handle, audioengine::kInvalidSource);
    engine.play(handle, 0.0);
    flushControl(engine);

    pump(engine, *harness.capture(0), handle, 40);
    ASSERT_TRUE(positionReaches(engine, handle, 40 * kBlock));

    ASSERT_TRUE(harness.provider().removeDevice("jack:a"));
    flushControl(engine);
    ASSERT_EQ(EngineTestAccess::bus(engine, 0).routes.at(0).device, 1);
    audioengine::CaptureDeviceBackend *fallback = harness.capture(harness.captureCount() - 1);
    ASSERT_TRUE(fallback);

    pump(engine, *fallback, handle, 40);
    EXPECT_TRUE(positionReaches(engine, handle, 80 * kBlock)) << engine.playhead(handle).positionNs;
    // And it is heard there.
    float loudest = 0.0f;
    for (float sample : fallback->recording()->samples())
        loudest = std::max(loudest, std::abs(sample));
    EXPECT_GT(loudest, 0.05f);
}

audioengine::CaptureDeviceBackend *captureOf(audioengine::Engine &engine, int node)
{
    return dynamic_cast<audioengine::CaptureDeviceBackend *>(EngineTestAccess::node(engine, node).backend.get());
}

float loudestFrom(const audioengine::CaptureDeviceBackend &device, std::size_t firstSample)
{
    const std::vector<float> samples = device.recording()->samples();
    float loudest = 0.0f;
    for (std::size_t i = firstSample; i < samples.size(); ++i)
        loudest = std::max(loudest, std::abs(samples[i]));
    return loudest;
}

// A bus that plays on A and on B keeps B when A goes and gains A's fallback
// C: the source is heard on both. With two routes left the lost tap cannot
// tell by itself which one replaces A's, so it must not just be dropped.
TEST(EngineDeviceLossSourceTest, ASourceOnABusWithASecondRouteIsHeardOnTheFallbackAndTheSurvivor)
{
    EngineHarness::Setup setup;
    setup.devices = {jackDevice("a"), jackDevice("b"), jackDevice("c")};
    setup.controlTimeoutMs = 10000;
    EngineHarness harness(setup);
    audioengine::Engine &engine = *harness.engine;
    audioengine::EngineConfig config = busesOnly({"main"});
    audioengine::EngineDevice a;
    a.id = "jack:a";
    a.pairBuses = {{0, {"main"}}};
    a.fallbackDeviceId = "jack:c";
    audioengine::EngineDevice b;
    b.id = "jack:b";
    b.pairBuses = {{0, {"main"}}};
    audioengine::EngineDevice c;
    c.id = "jack:c";
    config.devices = {a, b, c};
    ASSERT_TRUE(engine.start(config));

    audioengine::SourceLoadRequest request;
    request.path = audiotest::makeSweepFile(fixtures::MediaFormat::Wav, 48000, 3000);
    request.busIds = {"main"};
    const std::uint32_t handle = engine.loadSource(request);
    ASSERT_NE(handle, audioengine::kInvalidSource);
    engine.play(handle, 0.0);
    flushControl(engine);

    audioengine::CaptureDeviceBackend *onA = captureOf(engine, 0);
    audioengine::CaptureDeviceBackend *onB = captureOf(engine, 1);
    ASSERT_TRUE(onA && onB);
    for (int i = 0; i < 20; ++i) {
        pump(engine, *onA, handle, 1);
        pump(engine, *onB, handle, 1);
    }
    const std::size_t heardOnBBefore = onB->recording()->samples().size();

    ASSERT_TRUE(harness.provider().removeDevice("jack:a"));
    flushControl(engine);
    const auto &routes = EngineTestAccess::bus(engine, 0).routes;
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_TRUE(std::any_of(routes.begin(), routes.end(), [](const auto &route) { return route.device == 1; }));
    EXPECT_TRUE(std::any_of(routes.begin(), routes.end(), [](const auto &route) { return route.device == 2; }));

    std::vector<int> tapped;
    engine.runOnControl([&] {
        for (const auto &binding : EngineTestAccess::slot(engine, handle)->bindings) {
            if (binding.tap && !binding.retired)
                tapped.push_back(binding.device);
        }
        return true;
    });
    std::sort(tapped.begin(), tapped.end());
    EXPECT_EQ(tapped, (std::vector<int>{1, 2}));

    audioengine::CaptureDeviceBackend *onC = captureOf(engine, 2);
    ASSERT_TRUE(onC);
    for (int i = 0; i < 40; ++i) {
        pump(engine, *onB, handle, 1);
        pump(engine, *onC, handle, 1);
    }
    EXPECT_GT(loudestFrom(*onB, heardOnBBefore), 0.05f);
    EXPECT_GT(loudestFrom(*onC, 0), 0.05f);
}


} // namespace
