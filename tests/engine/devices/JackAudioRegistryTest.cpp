#include "engine/devices/AudioIdentityProvider.h"
#include "engine/devices/HeldAudioDevices.h"
#include "engine/devices/Registry.h"
#include "engine/devices/RtAudioDeviceSource.h"
#include "tests/engine/devices/support/JackDummyServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using devices::AudioApi;
using devices::AudioDevice;

TEST(JackAudioRegistry, ListsTheServerAndLosesItWhenTheServerGoes)
{
    testsupport::JackDummyServer jack;
    HVX_START_JACK_OR_SKIP(jack);

    // Checks are driven by the test, not by the watcher's clock.
    auto provider = std::make_unique<devices::AudioIdentityProvider>(std::make_unique<devices::RtAudioDeviceSource>(),
                                                                     3'600'000);
    devices::AudioIdentityProvider *watcher = provider.get();
    devices::Registry<AudioDevice> registry(std::move(provider));
    int notified = 0;
    registry.setChangedHandler([&] { ++notified; });

    const auto system = registry.resolve("jack:system");
    ASSERT_TRUE(system.has_value()) << "the dummy server's playback ports are not listed";
    EXPECT_EQ(system->name, "system");
    EXPECT_EQ(system->api, AudioApi::Jack);
    EXPECT_EQ(system->channels, 2);
    EXPECT_EQ(system->sampleRate, 48000);

    // While a stream of ours holds it, JACK is not listed (opening a listing
    // client while ours closes on a dying server deadlocks libjack): the
    // device stays until the stream, which reports the loss itself, lets go.
    devices::holdAudioDevice("jack:system");
    jack.stop();
    EXPECT_FALSE(watcher->checkForChanges());
    EXPECT_TRUE(registry.resolve("jack:system").has_value());
    devices::releaseAudioDevice("jack:system");
    EXPECT_TRUE(watcher->checkForChanges());
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(registry.resolve("jack:system").has_value());
    for (const AudioDevice &device : registry.devices())
        EXPECT_NE(device.api, AudioApi::Jack) << device.id;
}

} // namespace
