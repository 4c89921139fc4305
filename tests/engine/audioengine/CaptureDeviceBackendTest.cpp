#include "engine/audioengine/CaptureDeviceBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

using audioengine::CaptureDeviceBackend;
using audioengine::DeviceStreamConfig;

DeviceStreamConfig captureConfig(int channels = 2, int bufferFrames = 256)
{
    DeviceStreamConfig config;
    config.deviceId = "capture:test";
    config.deviceName = "Capture";
    config.channels = channels;
    config.bufferFrames = bufferFrames;
    return config;
}

// Writes a running count into every sample, so any lost, repeated or
// reordered sample shows in the recording.
struct Counter
{
    explicit Counter(int channelCount) : channels(channelCount) {}

    int channels;
    std::int64_t next = 0;
    std::vector<int> blocks;

    void operator()(float *buffer, int frames)
    {
        for (int i = 0; i < frames * channels; ++i)
            buffer[i] = static_cast<float>(next++);
        blocks.push_back(frames);
    }
};

void expectCounting(const std::vector<float> &samples, std::int64_t count)
{
    ASSERT_EQ(static_cast<std::int64_t>(samples.size()), count);
    for (std::int64_t i = 0; i < count; ++i)
        ASSERT_EQ(samples[static_cast<std::size_t>(i)], static_cast<float>(i)) << "sample " << i;
}

TEST(CaptureDeviceBackendTest, RecordsExactlyWhatIsRenderedInUnevenBlocks)
{
    CaptureDeviceBackend::Options options;
    options.blockFrames = {256, 255, 1, 1000};
    CaptureDeviceBackend backend(options);
    Counter counter(3);
    ASSERT_TRUE(backend.open(captureConfig(3), [&](float *b, int f) { counter(b, f); }));
    EXPECT_EQ(backend.pumpBlock(), 0) << "not started";
    ASSERT_TRUE(backend.start());
    for (int i = 0; i < 5; ++i)
        backend.pumpBlock();
    EXPECT_EQ(backend.pump(7), 7);

    const std::vector<int> expected = {256, 255, 1, 1000, 256, 7};
    EXPECT_EQ(counter.blocks, expected);
    const auto recording = backend.recording();
    expectCounting(recording->samples(), (256 + 255 + 1 + 1000 + 256 + 7) * 3);
    const auto blocks = recording->blocks();
    ASSERT_EQ(blocks.size(), expected.size());
    std::int64_t position = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].number, static_cast<std::int64_t>(i));
        EXPECT_EQ(blocks[i].firstFrame, position);
        EXPECT_EQ(blocks[i].frames, expected[i]);
        EXPECT_FALSE(blocks[i].dropped);
        position += expected[i];
    }
    EXPECT_EQ(backend.framesConsumed(), position);
    EXPECT_EQ(recording->config().channels, 3);
}

TEST(CaptureDeviceBackendTest, SkippedBlocksPassTimeWithoutRendering)
{
    CaptureDeviceBackend::Options options;
    options.droppedBlocks = {1, 3};
    CaptureDeviceBackend backend(options);
    Counter counter(2);
    ASSERT_TRUE(backend.open(captureConfig(2, 64), [&](float *b, int f) { counter(b, f); }));
    ASSERT_TRUE(backend.start());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(backend.pumpBlock(), 64);

    EXPECT_EQ(counter.blocks.size(), 3u);
    EXPECT_EQ(backend.xrunCount(), 2);
    EXPECT_EQ(backend.framesConsumed(), 5 * 64);
    const auto recording = backend.recording();
    EXPECT_EQ(recording->framesRendered(), 3 * 64);
    expectCounting(recording->samples(), 3 * 64 * 2);
    const auto blocks = recording->blocks();
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_TRUE(blocks[1].dropped);
    EXPECT_TRUE(blocks[3].dropped);
    EXPECT_EQ(blocks[4].firstFrame, 4 * 64);
}

// The device's clock against the nominal rate: over many small steps the
// frames consumed follow rate x (1 + skew) without the steps' remainders
// adding up.
TEST(CaptureDeviceBackendTest, AdvanceConsumesFramesAtTheSkewedRate)
{
    struct Case
    {
        double skewPpm;
        std::int64_t stepNs;
        int steps;
    };
    const Case cases[] = {
        {0.0, 10'000'000, 1000},
        {250.0, 10'000'000, 1000},
        {-250.0, 10'000'000, 1000},
        {100.0, 333'333, 30'000}, // steps shorter than a block, not a whole number of frames
    };
    for (const Case &k : cases) {
        CaptureDeviceBackend::Options options;
        options.skewPpm = k.skewPpm;
        CaptureDeviceBackend backend(options);
        ASSERT_TRUE(backend.open(captureConfig(2, 64), [](float *, int) {}));
        ASSERT_TRUE(backend.start());
        std::int64_t total = 0;
        for (int i = 0; i < k.steps; ++i)
            total += backend.advance(k.stepNs);
        const double seconds = static_cast<double>(k.stepNs) * k.steps / 1e9;
        const auto owed = static_cast<std::int64_t>(std::floor(seconds * 48000.0 * (1.0 + k.skewPpm * 1e-6)));
        EXPECT_EQ(total, backend.framesConsumed()) << k.skewPpm;
        EXPECT_LE(total, owed) << k.skewPpm;
        EXPECT_GT(total, owed - 64) << k.skewPpm << " ppm: whole blocks only";
        EXPECT_EQ(total % 64, 0);
    }
}

TEST(CaptureDeviceBackendTest, ALostDeviceStopsRenderingAndSaysSo)
{
    CaptureDeviceBackend::Options options;
    options.loseAfterFrames = 512;
    CaptureDeviceBackend backend(options);
    Counter counter(2);
    ASSERT_TRUE(backend.open(captureConfig(2, 256), [&](float *b, int f) { counter(b, f); }));
    ASSERT_TRUE(backend.start());
    EXPECT_EQ(backend.pumpBlock(), 256);
    EXPECT_FALSE(backend.deviceLost());
    EXPECT_EQ(backend.pumpBlock(), 256);
    EXPECT_TRUE(backend.deviceLost());
    EXPECT_EQ(backend.pumpBlock(), 0);
    EXPECT_EQ(counter.blocks.size(), 2u);
    EXPECT_TRUE(backend.isRunning()) << "a lost device stays open until the engine closes it";

    backend.close();
    ASSERT_TRUE(backend.open(captureConfig(2, 256), [&](float *b, int f) { counter(b, f); }));
    EXPECT_FALSE(backend.deviceLost()) << "a reopened device is back";
    ASSERT_TRUE(backend.start());
    backend.loseDevice();
    EXPECT_TRUE(backend.deviceLost());
    EXPECT_EQ(backend.pumpBlock(), 0);
}

// Pulled by its own thread; the recording outlives the backend, as it must
// when the engine owns and destroys the backend.
TEST(CaptureDeviceBackendTest, OwnThreadPullsUntilStoppedAndTheRecordingOutlivesIt)
{
    std::shared_ptr<CaptureDeviceBackend::Recording> recording;
    std::int64_t afterStop = 0;
    {
        CaptureDeviceBackend::Options options;
        options.ownThread = true;
        auto backend = std::make_unique<CaptureDeviceBackend>(options);
        recording = backend->recording();
        Counter counter(2);
        ASSERT_TRUE(backend->open(captureConfig(2, 64), [&](float *b, int f) { counter(b, f); }));
        ASSERT_TRUE(backend->start());
        for (int i = 0; i < 4000 && recording->framesRendered() < 64 * 20; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        backend->stop();
        afterStop = recording->framesRendered();
        ASSERT_GE(afterStop, 64 * 20);
        for (int i = 0; i < 20; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(recording->framesRendered(), afterStop) << "nothing renders after stop()";
        EXPECT_EQ(static_cast<std::int64_t>(counter.blocks.size()) * 64, afterStop);
    }
    expectCounting(recording->samples(), afterStop * 2);
    EXPECT_EQ(recording->opens(), 1);
}

} // namespace
