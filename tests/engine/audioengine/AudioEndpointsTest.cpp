#include "engine/audioengine/AsioProbe.h"
#include "engine/audioengine/AudioEndpoints.h"
#include "engine/audioengine/RtAudioBackend.h"
#include "engine/devices/AudioDevice.h"
#include "engine/devices/Registry.h"
#include "tests/engine/devices/support/FakeAudioProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using audioengine::AudioEndpoint;
using audioengine::AudioEndpoints;
using devices::AudioApi;
using testsupport::FakeAudioProvider;
using testsupport::makeAudioDevice;

AudioEndpoint endpoint(const std::string &id, const std::string &name, int kind, int channels = 2, int rate = 48000)
{
    return AudioEndpoint{id, name, kind, channels, rate};
}

class AudioEndpointsTest : public ::testing::Test
{
protected:
    AudioEndpointsTest()
    {
        auto owned = std::make_unique<FakeAudioProvider>(std::vector<devices::AudioDevice>{
            makeAudioDevice(AudioApi::Alsa, "default"), makeAudioDevice(AudioApi::Alsa, "hw:Dock,0", {}, 8, 96000),
            makeAudioDevice(AudioApi::Jack, "system", {}, 2, 44100)});
        provider = owned.get();
        registry = std::make_unique<devices::Registry<devices::AudioDevice>>(std::move(owned));
        list = std::make_unique<AudioEndpoints>(registry.get());
        list->setChangedHandler([this] {
            ++notifications;
            seenInHandler = list->endpoints().size(); // the handler may read the list
        });
    }

    FakeAudioProvider *provider = nullptr;
    std::unique_ptr<devices::Registry<devices::AudioDevice>> registry;
    std::unique_ptr<AudioEndpoints> list;
    int notifications = 0;
    std::size_t seenInHandler = 0;
};

TEST_F(AudioEndpointsTest, ListsRegistryDevicesThenProbedThenVirtualEndpoints)
{
    list->addVirtual(endpoint("ndi:Main", "Main", 7));
    list->setAsioProbe([] { return std::vector<AudioEndpoint>{audioengine::makeAsioEndpoint("Driver", 4, 0)}; });
    const std::vector<AudioEndpoint> expected = {
        endpoint("alsa:default", "default", 0, 2, 48000),
        endpoint("alsa:hw:Dock,0", "hw:Dock,0", 0, 8, 96000),
        endpoint("jack:system", "system", 0, 2, 44100),
        endpoint("asio:Driver", "Driver", 1, 4, 48000),
        endpoint("ndi:Main", "Main", 7),
    };
    EXPECT_EQ(list->endpoints(), expected);
}

TEST_F(AudioEndpointsTest, ResolvesExactIdsOnly)
{
    list->addVirtual(endpoint(audioengine::makeVirtualEndpointId("ndi", "Main"), "Main", 7));
    list->setAsioProbe([] { return std::vector<AudioEndpoint>{audioengine::makeAsioEndpoint("Driver", 4, 44100)}; });
    // A virtual endpoint cannot shadow a device of the same id.
    list->addVirtual(endpoint("jack:system", "impostor", 9));

    struct Case
    {
        const char *what;
        const char *id;
        std::optional<AudioEndpoint> expected;
    };
    const Case cases[] = {
        {"by id", "alsa:hw:Dock,0", endpoint("alsa:hw:Dock,0", "hw:Dock,0", 0, 8, 96000)},
        {"the default device", "alsa:default", endpoint("alsa:default", "default", 0, 2, 48000)},
        {"registry before virtual", "jack:system", endpoint("jack:system", "system", 0, 2, 44100)},
        {"probed", "asio:Driver", endpoint("asio:Driver", "Driver", 1, 4, 44100)},
        {"virtual", "ndi:Main", endpoint("ndi:Main", "Main", 7)},
        {"a display name is no id", "system", std::nullopt},
        {"a native id is no id", "hw:Dock,0", std::nullopt},
        {"case matters", "JACK:system", std::nullopt},
        {"empty", "", std::nullopt},
        // The silent device belongs to the engine, not to this list.
        {"the null device", "null:silent", std::nullopt},
    };
    for (const Case &k : cases)
        EXPECT_EQ(list->resolve(k.id), k.expected) << k.what;
}

TEST_F(AudioEndpointsTest, EveryChangeNotifiesOnce)
{
    struct Step
    {
        const char *what;
        std::function<void()> act;
        std::size_t listed;
    };
    const Step steps[] = {
        {"virtual added", [&] { list->addVirtual(endpoint("ndi:A", "A", 7)); }, 4},
        {"same id again replaces", [&] { list->addVirtual(endpoint("ndi:A", "A2", 7)); }, 4},
        {"removing an absent id", [&] { list->removeVirtual("ndi:none"); }, 4},
        {"virtual removed", [&] { list->removeVirtual("ndi:A"); }, 3},
        {"device vanishes",
         [&] { provider->setDevices({makeAudioDevice(AudioApi::Alsa, "default")}); },
         1},
        {"refresh", [&] { list->refresh(); }, 1},
        {"probe set", [&] { list->setAsioProbe({}); }, 1},
    };
    int expected = 0;
    for (const Step &step : steps) {
        step.act();
        EXPECT_EQ(notifications, ++expected) << step.what;
        EXPECT_EQ(seenInHandler, step.listed) << step.what;
    }

    list->addVirtual(endpoint("ndi:A", "first", 7));
    list->addVirtual(endpoint("ndi:A", "second", 7));
    const auto all = list->endpoints();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.back().name, "second");

    list->setChangedHandler({});
    list->addVirtual(endpoint("ndi:B", "B", 7));
    EXPECT_EQ(notifications, expected + 2) << "no handler, no call";
}

TEST_F(AudioEndpointsTest, RefreshListsTheRegistryAgain)
{
    provider->setAutoNotify(false);
    provider->setDevices({makeAudioDevice(AudioApi::Pulse, "PulseAudio", {}, 2, 44100)});
    EXPECT_EQ(list->endpoints().size(), 3u) << "not before a refresh";
    list->refresh();
    EXPECT_EQ(list->endpoints(), (std::vector<AudioEndpoint>{endpoint("pulse:PulseAudio", "PulseAudio", 0, 2, 44100)}));
}

// A probe started earlier that finishes later must not overwrite the list
// of a probe started after it.
TEST(AudioEndpointsOrderTest, AnOlderProbeFinishingLastIsDropped)
{
    auto owned = std::make_unique<FakeAudioProvider>();
    devices::Registry<devices::AudioDevice> registry(std::move(owned));
    AudioEndpoints list(&registry);

    std::atomic<int> calls{0};
    std::atomic<bool> firstStarted{false};
    std::atomic<bool> releaseFirst{false};
    auto probe = [&] {
        if (calls.fetch_add(1) == 0) {
            firstStarted.store(true);
            while (!releaseFirst.load())
                std::this_thread::yield();
            return std::vector<AudioEndpoint>{audioengine::makeAsioEndpoint("Old", 2, 48000)};
        }
        return std::vector<AudioEndpoint>{audioengine::makeAsioEndpoint("New", 2, 48000)};
    };
    std::thread older([&] { list.setAsioProbe(probe); });
    while (!firstStarted.load())
        std::this_thread::yield();
    list.refresh(); // starts later, finishes first
    EXPECT_EQ(list.resolve("asio:New")->name, "New");
    releaseFirst.store(true);
    older.join();
    EXPECT_TRUE(list.resolve("asio:New").has_value());
    EXPECT_FALSE(list.resolve("asio:Old").has_value());
}

TEST(AsioProbeTest, ProbesOnlyWhileNoStreamIsOpenAndBuildsEndpoints)
{
    int calls = 0;
    audioengine::AsioProbe probe([&] {
        ++calls;
        return std::vector<AudioEndpoint>{audioengine::makeAsioEndpoint("Driver " + std::to_string(calls), 2, 0)};
    });
    EXPECT_EQ(probe().front().name, "Driver 1");
    audioengine::asioStreamsOpen.store(1);
    EXPECT_EQ(probe().front().name, "Driver 1") << "cached while a stream is open";
    audioengine::asioStreamsOpen.store(0);
    EXPECT_EQ(probe().front().name, "Driver 2");
    EXPECT_EQ(calls, 2);

    EXPECT_EQ(audioengine::makeAsioEndpoint("Driver", 2, 0), endpoint("asio:Driver", "Driver", 1, 2, 48000));
    EXPECT_EQ(audioengine::makeVirtualEndpointId("ndi", "Main"), "ndi:Main");
    EXPECT_FALSE(audioengine::asioCompiledIn);
    EXPECT_FALSE(static_cast<bool>(audioengine::platformAsioProbe()));
}

TEST(AudioEndpointsLifetimeTest, DestructionDetachesFromTheRegistry)
{
    auto owned = std::make_unique<FakeAudioProvider>();
    FakeAudioProvider *provider = owned.get();
    devices::Registry<devices::AudioDevice> registry(std::move(owned));
    int calls = 0;
    {
        AudioEndpoints list(&registry);
        list.setChangedHandler([&] { ++calls; });
        provider->notifyChange();
        EXPECT_EQ(calls, 1);
    }
    provider->notifyChange(); // must not reach the destroyed list
    EXPECT_EQ(calls, 1);
}

} // namespace
