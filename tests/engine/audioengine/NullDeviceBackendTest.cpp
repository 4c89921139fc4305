#include "engine/audioengine/NullDeviceBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using audioengine::DeviceStreamConfig;
using audioengine::NullDeviceBackend;

DeviceStreamConfig silentConfig(int bufferFrames = 256)
{
    DeviceStreamConfig config;
    config.deviceId = "null:silent";
    config.deviceName = "No output device";
    config.bufferFrames = bufferFrames;
    return config;
}

TEST(NullDeviceBackendTest, RefusesBadOpensAndStartsOnlyWhenOpen)
{
    struct Case
    {
        const char *what;
        int sampleRate;
        int channels;
        int bufferFrames;
        bool emptyRender;
        const char *error;
    };
    const Case cases[] = {
        {"empty render", 48000, 2, 256, true, "render callback is empty"},
        {"no channels", 48000, 0, 256, false, "invalid stream config"},
        {"no rate", 0, 2, 256, false, "invalid stream config"},
        {"no frames", 48000, 2, -1, false, "invalid stream config"},
    };
    for (const Case &k : cases) {
        NullDeviceBackend backend;
        DeviceStreamConfig config = silentConfig(k.bufferFrames);
        config.sampleRate = k.sampleRate;
        config.channels = k.channels;
        audioengine::RenderFunction render;
        if (!k.emptyRender)
            render = [](float *, int) {};
        EXPECT_FALSE(backend.open(config, render)) << k.what;
        EXPECT_EQ(backend.lastError(), k.error) << k.what;
        EXPECT_FALSE(backend.start()) << k.what;
        EXPECT_EQ(backend.lastError(), "not open") << k.what;
    }

    NullDeviceBackend backend;
    ASSERT_TRUE(backend.open(silentConfig(), [](float *, int) {}));
    EXPECT_EQ(backend.lastError(), "");
    EXPECT_FALSE(backend.open(silentConfig(), [](float *, int) {}));
    EXPECT_EQ(backend.lastError(), "already open");
    EXPECT_TRUE(backend.start());
    EXPECT_TRUE(backend.isRunning());
    backend.close();
    EXPECT_FALSE(backend.isRunning());
    EXPECT_TRUE(backend.open(silentConfig(), [](float *, int) {})) << "reopens after close";
}

// The pacer pulls blocks; the backend renders exactly those, into a zeroed
// buffer, and nothing when stopped or for an empty block.
TEST(NullDeviceBackendTest, PumpRendersTheBlocksItIsGivenIntoZeroedFrames)
{
    NullDeviceBackend backend;
    std::vector<int> calls;
    bool sawDirt = false;
    ASSERT_TRUE(backend.open(silentConfig(64), [&](float *buffer, int frames) {
        for (int i = 0; i < frames * 2; ++i)
            sawDirt = sawDirt || buffer[i] != 0.0f;
        for (int i = 0; i < frames * 2; ++i)
            buffer[i] = 0.5f; // dirt the next block must not see
        calls.push_back(frames);
    }));

    backend.pump(64);
    EXPECT_TRUE(calls.empty()) << "not started";
    ASSERT_TRUE(backend.start());
    backend.pump(0);
    backend.pump(-5);
    backend.pump(64);
    backend.pump(300); // larger than the configured block: the buffer grows
    backend.pump(1);
    EXPECT_EQ(calls, (std::vector<int>{64, 300, 1}));
    EXPECT_FALSE(sawDirt);
    EXPECT_EQ(backend.framesPumped(), 365);

    backend.stop();
    backend.pump(64);
    EXPECT_EQ(calls.size(), 3u) << "stopped";
    ASSERT_TRUE(backend.start());
    backend.pump(64);
    EXPECT_EQ(calls.size(), 4u) << "restarted";
}

// stop() must not return while a block is being rendered on the pacer thread.
TEST(NullDeviceBackendTest, StopWaitsForTheBlockInProgress)
{
    NullDeviceBackend backend;
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> stopReturned{false};
    std::atomic<bool> stopReturnedDuringRender{false};
    ASSERT_TRUE(backend.open(silentConfig(), [&](float *, int) {
        entered.store(true);
        while (!release.load())
            std::this_thread::yield();
        stopReturnedDuringRender.store(stopReturned.load());
    }));
    ASSERT_TRUE(backend.start());

    std::thread pacer([&] { backend.pump(256); });
    while (!entered.load())
        std::this_thread::yield();
    std::atomic<bool> stopping{false};
    std::thread control([&] {
        stopping.store(true);
        backend.stop();
        stopReturned.store(true);
    });
    while (!stopping.load())
        std::this_thread::yield();
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    release.store(true);
    pacer.join();
    control.join();
    EXPECT_FALSE(stopReturnedDuringRender.load());
    EXPECT_TRUE(stopReturned.load());
    EXPECT_FALSE(backend.isRunning());
}

} // namespace
