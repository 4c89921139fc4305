#include "engine/audioengine/PlatformBackendFactory.h"
#include "engine/audioengine/RtAudioBackend.h"
#include "engine/devices/AudioDevice.h"
#include "engine/devices/HeldAudioDevices.h"
#include "engine/devices/AudioProvider.h"
#include "engine/devices/Registry.h"
#include "tests/engine/devices/support/FakeAudioProvider.h"
#include "tests/engine/devices/support/JackDummyServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using audioengine::DeviceStreamConfig;
using audioengine::RtAudioBackend;

DeviceStreamConfig streamConfig(const std::string &id, int channels = 2, int sampleRate = 48000)
{
    DeviceStreamConfig config;
    config.deviceId = id;
    config.deviceName = id;
    config.channels = channels;
    config.sampleRate = sampleRate;
    config.bufferFrames = 256;
    return config;
}

// Waits, within a generous bound, for a condition that another thread makes
// true.
bool eventually(const std::function<bool()> &condition)
{
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// Ids this machine cannot serve fail before any device is touched, with
// texts the operator can act on.
TEST(RtAudioBackendTest, IdsNoApiHereServesFailWithTheirReason)
{
    struct Case
    {
        const char *id;
        const char *error;
    };
    const Case cases[] = {
        {"coreaudio:BuiltInSpeakerDevice:1",
         "device id \"coreaudio:BuiltInSpeakerDevice:1\" names the coreaudio backend, but no RtAudio API on this "
         "platform serves it"},
        {"wasapi:{0.0.0.00000000}.{a1}",
         "device id \"wasapi:{0.0.0.00000000}.{a1}\" names the wasapi backend, but no RtAudio API on this platform "
         "serves it"},
        {"null:silent", "device id \"null:silent\" names the null backend, but no RtAudio API on this platform serves it"},
        {"asio:Studio Interface",
         "device id \"asio:Studio Interface\" names the asio backend, but no RtAudio API on this platform serves it"},
        {"asio:", "device id \"asio:\" is not a valid <backend>:<native-id>"},
        {"", "device id \"\" is not a valid <backend>:<native-id>"},
        {"jack", "device id \"jack\" is not a valid <backend>:<native-id>"},
        {"jack:", "device id \"jack:\" is not a valid <backend>:<native-id>"},
        {"JACK:system", "device id \"JACK:system\" is not a valid <backend>:<native-id>"},
        {"oss:/dev/dsp", "device id \"oss:/dev/dsp\" is not a valid <backend>:<native-id>"},
    };
    for (const Case &k : cases) {
        RtAudioBackend backend;
        EXPECT_FALSE(backend.open(streamConfig(k.id), [](float *, int) {})) << k.id;
        EXPECT_EQ(backend.lastError(), k.error);
        EXPECT_FALSE(backend.deviceLost());
        EXPECT_FALSE(devices::isAudioDeviceHeld(k.id));
    }
    EXPECT_EQ(audioengine::asioStreamsOpen.load(), 0);
}

TEST(RtAudioBackendTest, RefusesBadConfigsAndMissingDevices)
{
    RtAudioBackend backend;
    EXPECT_FALSE(backend.open(streamConfig("alsa:default"), {}));
    EXPECT_EQ(backend.lastError(), "render callback is empty");
    DeviceStreamConfig noFrames = streamConfig("alsa:default");
    noFrames.bufferFrames = 0;
    EXPECT_FALSE(backend.open(noFrames, [](float *, int) {}));
    EXPECT_EQ(backend.lastError(), "invalid stream config");
    EXPECT_FALSE(backend.start());
    EXPECT_EQ(backend.lastError(), "not open");

    EXPECT_FALSE(backend.open(streamConfig("alsa:hw:hvx no such card,0"), [](float *, int) {}));
    EXPECT_EQ(backend.lastError(),
              "no live device matches id alsa:hw:hvx no such card,0 (name \"hw:hvx no such card,0\", 2 output "
              "channels)");
    EXPECT_FALSE(backend.isRunning());
    backend.close(); // closing what never opened is harmless
}

TEST(RtAudioBackendTest, PlatformFactoryMakesRtAudioBackends)
{
    const audioengine::BackendFactory factory = audioengine::platformBackendFactory();
    audioengine::AudioEndpoint endpoint;
    endpoint.id = "jack:system";
    std::unique_ptr<audioengine::DeviceBackend> backend = factory(endpoint);
    ASSERT_NE(backend, nullptr);
    EXPECT_NE(dynamic_cast<RtAudioBackend *>(backend.get()), nullptr);
}

class RtAudioJackTest : public ::testing::Test
{
protected:
    void render(float *buffer, int frames)
    {
        for (int i = 0; i < frames * 2; ++i)
            buffer[i] = 0.25f;
        blocks.fetch_add(1);
    }

    testsupport::JackDummyServer jack;
    std::atomic<int> blocks{0};
};

TEST_F(RtAudioJackTest, OpensA256FrameStreamOnTheSystemClientAndRuns)
{
    HVX_START_JACK_OR_SKIP(jack);
    RtAudioBackend backend;
    // The server runs at 48000 Hz; a JACK client takes the server's rate.
    ASSERT_TRUE(backend.open(streamConfig("jack:system", 2, 44100), [this](float *b, int f) { render(b, f); }))
        << backend.lastError();
    EXPECT_EQ(backend.lastError(), "");
    EXPECT_EQ(backend.streamConfig().bufferFrames, 256);
    EXPECT_EQ(backend.streamConfig().sampleRate, 48000);
    EXPECT_TRUE(devices::isAudioDeviceHeld("jack:system"));
    EXPECT_FALSE(backend.open(streamConfig("jack:system"), [](float *, int) {}));
    EXPECT_EQ(backend.lastError(), "already open");

    ASSERT_TRUE(backend.start()) << backend.lastError();
    EXPECT_TRUE(backend.isRunning());
    EXPECT_TRUE(eventually([this] { return blocks.load() >= 20; })) << blocks.load() << " blocks";
    EXPECT_FALSE(backend.deviceLost());
    EXPECT_GT(backend.maxCallbackNs(), 0);

    backend.stop();
    EXPECT_FALSE(backend.isRunning());
    EXPECT_FALSE(backend.deviceLost()) << "our own stop is no loss";
    const int afterStop = blocks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(blocks.load(), afterStop) << "no render after stop()";

    ASSERT_TRUE(backend.start()) << "restarts after stop";
    EXPECT_TRUE(eventually([&] { return blocks.load() > afterStop; }));
    backend.close();
    EXPECT_FALSE(devices::isAudioDeviceHeld("jack:system"));
    EXPECT_FALSE(backend.deviceLost());

    ASSERT_TRUE(backend.open(streamConfig("jack:system"), [this](float *b, int f) { render(b, f); }))
        << "reopens with the cached API instance: " << backend.lastError();
    backend.close();
}

TEST_F(RtAudioJackTest, AskingForMoreChannelsThanTheDeviceHasFindsNoDevice)
{
    HVX_START_JACK_OR_SKIP(jack);
    RtAudioBackend backend;
    EXPECT_FALSE(backend.open(streamConfig("jack:system", 8), [](float *, int) {}));
    EXPECT_EQ(backend.lastError(), "no live device matches id jack:system (name \"system\", 8 output channels)");
    EXPECT_FALSE(devices::isAudioDeviceHeld("jack:system"));
}

TEST_F(RtAudioJackTest, KillingTheServerLosesTheDevice)
{
    HVX_START_JACK_OR_SKIP(jack);
    devices::Registry<devices::AudioDevice> registry(devices::makeAudioProvider());
    const std::optional<devices::AudioDevice> listed = registry.resolve("jack:system");
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->channels, 2);
    EXPECT_EQ(listed->sampleRate, 48000);

    RtAudioBackend backend;
    ASSERT_TRUE(backend.open(streamConfig("jack:system"), [this](float *b, int f) { render(b, f); }))
        << backend.lastError();
    ASSERT_TRUE(backend.start()) << backend.lastError();
    ASSERT_TRUE(eventually([this] { return blocks.load() >= 5; }));

    jack.stop();
    EXPECT_TRUE(eventually([&] { return backend.deviceLost(); }));
    EXPECT_TRUE(backend.deviceLost()) << "stays lost until closed";
    // However long the library takes to notice and close the stream on its
    // own, once it has, our close releases the device.
    EXPECT_TRUE(eventually([&] { return !backend.isLostJackStream(); }));
    backend.close();
    EXPECT_FALSE(backend.deviceLost());
    EXPECT_FALSE(devices::isAudioDeviceHeld("jack:system"));
    // Released, the device no longer stays listed on our account.
    registry.refresh();
    EXPECT_FALSE(registry.resolve("jack:system").has_value());
}

// A device that leaves the platform's list counts as lost even while its
// stream still runs.
TEST_F(RtAudioJackTest, ADeviceThatLeftTheRegistryIsLost)
{
    HVX_START_JACK_OR_SKIP(jack);
    auto provider = std::make_unique<testsupport::FakeAudioProvider>(
        std::vector<devices::AudioDevice>{testsupport::makeAudioDevice(devices::AudioApi::Jack, "system")});
    testsupport::FakeAudioProvider *fake = provider.get();
    devices::Registry<devices::AudioDevice> registry(std::move(provider));

    const audioengine::BackendFactory factory = audioengine::platformBackendFactory(&registry);
    std::unique_ptr<audioengine::DeviceBackend> backend = factory(audioengine::AudioEndpoint{});
    ASSERT_TRUE(backend->open(streamConfig("jack:system"), [this](float *b, int f) { render(b, f); }))
        << backend->lastError();
    ASSERT_TRUE(backend->start());
    ASSERT_TRUE(eventually([this] { return blocks.load() >= 2; }));
    EXPECT_FALSE(backend->deviceLost());

    fake->removeDevice("jack:system");
    EXPECT_TRUE(backend->deviceLost());
    fake->addDevice(testsupport::makeAudioDevice(devices::AudioApi::Jack, "system"));
    EXPECT_TRUE(backend->deviceLost()) << "a loss holds until the engine closes the device";
    backend->close();
}

} // namespace
