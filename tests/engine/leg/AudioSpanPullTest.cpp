#include "engine/leg/AudioSpanPull.h"

#include "engine/audioengine/EngineConstants.h"
#include "engine/audioengine/ExternalSource.h"
#include "engine/rt/SpscRing.h"
#include "tests/engine/audioengine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using audioengine::AudioEndpointRef;
using audioengine::Engine;
using leg::AudioSpanPull;
using namespace enginetest;

namespace {

constexpr int kFrames = 480;

// Passes renders through to the engine and keeps what it wrote, so the test
// can compare the planes with the interleaved render they came from.
class KeepingSource final : public audioengine::AudioEndpointSource
{
public:
    explicit KeepingSource(audioengine::AudioEndpointSource &inner) : m_inner(inner) {}

    bool renderEndpoint(audioengine::EndpointHandle handle, clk::MediaSpan span, float *out, int frames) override
    {
        const bool rendered = m_inner.renderEndpoint(handle, span, out, frames);
        const int channels = m_inner.endpointChannels(handle);
        kept.assign(out, out + static_cast<std::ptrdiff_t>(frames) * std::max(channels, 1));
        return rendered;
    }
    int endpointChannels(audioengine::EndpointHandle handle) override { return m_inner.endpointChannels(handle); }

    std::vector<float> kept;

private:
    audioengine::AudioEndpointSource &m_inner;
};

// Bus "main" feeds the virtual endpoint "leg"; the engine has no hardware,
// so its clock runs on the silent device.
audioengine::EngineConfig legConfig()
{
    audioengine::EngineConfig config = busesOnly({"main"});
    audioengine::EngineDevice leg;
    leg.id = "leg";
    leg.virtualEndpoint = true;
    leg.channelCount = 2;
    leg.pairBuses.push_back({0, {"main"}});
    config.devices.push_back(leg);
    return config;
}

struct ToneRig
{
    ToneRig()
    {
        engine = harness.engine.get();
        started = engine->start(legConfig());
        ref = engine->createAudioEndpoint("leg", 2, 48000);
        engine->setEndpointTransportAttached("leg", true);
        live = engine->registerExternalSource("live", {"main"}, 2, 1.0f, 500);
        engine->playExternal("live", 0, audioengine::kNoSchedule);
        flushControl(*engine);
    }

    // A different tone on each channel, so a swapped channel shows.
    void writeTone(int frames)
    {
        std::vector<float> left(static_cast<std::size_t>(frames));
        std::vector<float> right(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            left[static_cast<std::size_t>(i)] = 0.5f * std::sin(static_cast<float>(i) * 0.0573f);
            right[static_cast<std::size_t>(i)] = 0.25f * std::sin(static_cast<float>(i) * 0.131f + 1.0f);
        }
        const float *planes[] = {left.data(), right.data()};
        written += live.ring->write(planes, static_cast<std::uint64_t>(frames));
    }

    EngineHarness harness{EngineHarness::Setup{}};
    Engine *engine = nullptr;
    bool started = false;
    AudioEndpointRef ref;
    Engine::ExternalSource live;
    std::uint64_t written = 0;
};

TEST(AudioSpanPullTest, ATonePulledFromTheEndpointComesOutPlanarAsRendered)
{
    ToneRig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_GE(rig.ref.handle.index, 0);
    ASSERT_EQ(rig.ref.channels, 2);
    ASSERT_TRUE(rig.live.ring);
    rig.writeTone(8 * kFrames);
    ASSERT_EQ(rig.written, 8u * kFrames);

    KeepingSource source(*rig.engine);
    AudioSpanPull pull(source, rig.ref.handle, 2);
    float loudest[2] = {0.0f, 0.0f};
    for (int block = 0; block < 4; ++block) {
        pull.pull({block * 10'000'000, (block + 1) * 10'000'000}, kFrames);
        ASSERT_EQ(pull.frames(), kFrames);
        ASSERT_EQ(source.kept.size(), static_cast<std::size_t>(2 * kFrames));
        for (int c = 0; c < 2; ++c) {
            const float *plane = pull.channelPointers()[c];
            for (int i = 0; i < kFrames; ++i) {
                ASSERT_EQ(plane[i], source.kept[static_cast<std::size_t>(i * 2 + c)])
                    << "block " << block << " channel " << c << " frame " << i;
                loudest[c] = std::max(loudest[c], std::fabs(plane[i]));
            }
        }
    }
    EXPECT_GT(loudest[0], 0.3f) << "the tone did not reach the endpoint";
    EXPECT_GT(loudest[1], 0.1f);
    EXPECT_LT(loudest[1], 0.3f) << "the channels came out swapped";
}

TEST(AudioSpanPullTest, AnIdleEndpointGivesZerosEvenAfterSound)
{
    ToneRig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_TRUE(rig.live.ring);
    rig.writeTone(4 * kFrames);
    AudioSpanPull pull(*rig.engine, rig.ref.handle, 2);
    pull.pull({0, 10'000'000}, kFrames);

    // Gone: the handle is stale and renders nothing, so the buffers must not
    // keep the last sound.
    rig.engine->destroyAudioEndpoint("leg");
    pull.pull({10'000'000, 20'000'000}, kFrames);
    for (int c = 0; c < 2; ++c) {
        const float *plane = pull.channelPointers()[c];
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ(plane[i], 0.0f) << "channel " << c << " frame " << i;
    }
}

// An endpoint wider than the puller would write past its buffer; it is
// heard as silence instead (the sanitizer pass would see an overflow).
TEST(AudioSpanPullTest, AWiderEndpointThanThePullerIsSilence)
{
    ToneRig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_TRUE(rig.live.ring);
    rig.writeTone(4 * kFrames);
    AudioSpanPull pull(*rig.engine, rig.ref.handle, 1);
    pull.pull({0, 10'000'000}, kFrames);
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(pull.channelPointers()[0][i], 0.0f);
}

class OneChannelRamp final : public audioengine::AudioEndpointSource
{
public:
    bool renderEndpoint(audioengine::EndpointHandle, clk::MediaSpan, float *out, int frames) override
    {
        for (int i = 0; i < frames; ++i)
            out[i] = static_cast<float>(i);
        return true;
    }
    int endpointChannels(audioengine::EndpointHandle) override { return 1; }
};

TEST(AudioSpanPullTest, NoChannelsWorksAsOneAndBuffersOnlyGrow)
{
    OneChannelRamp source;
    for (int channels : {0, -3, 1}) {
        SCOPED_TRACE(channels);
        AudioSpanPull pull(source, {0, 1}, channels);
        EXPECT_EQ(pull.channels(), 1);
        pull.pull({0, 1}, 100);
        ASSERT_EQ(pull.frames(), 100);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(pull.channelPointers()[0][i], static_cast<float>(i));

        pull.pull({1, 2}, 40);
        EXPECT_EQ(pull.frames(), 40);
        EXPECT_EQ(pull.capacity(), 100);
        pull.resize(10);
        EXPECT_EQ(pull.capacity(), 100);
        pull.pull({2, 3}, 0);
        EXPECT_EQ(pull.frames(), 0);
    }
}

} // namespace
