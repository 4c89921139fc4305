// The device list as the audio screens read it: lookups, the backend
// filter, and the watch that notices a changed list.
#include "modules/audio/runtime/AudioManager.h"

#include "tests/modules/audio/runtime/ManagerTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using runtimetest::ManagerTest;

devices::AudioDevice device(devices::AudioApi api, const char *nativeId, int channels = 2)
{
    return testsupport::makeAudioDevice(api, nativeId, {}, channels);
}

class AudioManagerDevicesTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        config.createBus(QStringLiteral("Main"), QStringLiteral("out1"));
        start();
        harness->devices.provider->setDevices({
            device(devices::AudioApi::CoreAudio, "mac"),
            device(devices::AudioApi::Wasapi, "win"),
            device(devices::AudioApi::Alsa, "hw:0", 5),
            device(devices::AudioApi::Pulse, "sink"),
            device(devices::AudioApi::Jack, "out", 4),
            device(devices::AudioApi::Null, "silent"),
        });
    }
};

TEST_F(AudioManagerDevicesTest, EachBackendListsItsOwnDevicesAndThoseOfNoKnownBackend)
{
    const QStringList all = {"coreaudio:mac", "wasapi:win", "alsa:hw:0", "pulse:sink", "jack:out", "null:silent"};
    ASSERT_EQ(manager->deviceIds(), all);
    const struct
    {
        int backend;
        QStringList ids;
    } cases[] = {
        {0, all},
        {1, {"coreaudio:mac", "null:silent"}},
        {2, {"wasapi:win", "null:silent"}},
        {3, {"null:silent"}},
        {4, {"pulse:sink", "null:silent"}},
        {5, {"alsa:hw:0", "null:silent"}},
        {6, {"jack:out", "null:silent"}},
        {7, all},
        {-1, all},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.backend);
        EXPECT_EQ(manager->deviceIdsForBackend(c.backend), c.ids);
        EXPECT_EQ(manager->deviceCountForBackend(c.backend), c.ids.size());
    }
    EXPECT_EQ(manager->indexOfDeviceIdForBackend(QStringLiteral("null:silent"), 6), 1);
    EXPECT_EQ(manager->deviceIdAtForBackend(2, 6), QString());
    EXPECT_EQ(manager->backendName(5), QStringLiteral("ALSA"));
    EXPECT_EQ(manager->backendName(7), QStringLiteral("Unknown"));
    EXPECT_EQ(manager->backendName(-1), QStringLiteral("Unknown"));
    EXPECT_EQ(manager->availableBackendNames(), (QStringList{"ALSA", "PulseAudio", "JACK"}));
    EXPECT_EQ(manager->availableBackendsList(), (QList<int>{5, 4, 6}));
}

TEST_F(AudioManagerDevicesTest, LookupsCountPairsAndAnswerEmptyOutOfRange)
{
    EXPECT_EQ(manager->deviceChannelCount(2), 2) << "five channels are two pairs";
    EXPECT_EQ(manager->devicePairCountById(QStringLiteral("alsa:hw:0")), 2);
    EXPECT_EQ(manager->devicePairCountById(QStringLiteral("alsa:none")), 0);
    EXPECT_EQ(manager->deviceIdAt(-1), QString());
    EXPECT_EQ(manager->deviceIdAt(manager->deviceCount()), QString());
    EXPECT_EQ(manager->indexOfDeviceId(QStringLiteral("jack:gone")), -1);
    EXPECT_EQ(manager->deviceNameById(QStringLiteral("jack:out")), QStringLiteral("out"));
}

TEST_F(AudioManagerDevicesTest, TheWatchPollsWhileHeldAndReportsOnlyAnotherIdList)
{
    QSignalSpy changed(manager.get(), &AudioManager::devicesChanged);
    manager->beginDeviceListWatch();
    EXPECT_EQ(changed.count(), 1) << "the list changed since the manager was made";
    manager->beginDeviceListWatch();
    manager->endDeviceListWatch();
    EXPECT_TRUE(manager->isWatchingDevices());

    // A renamed device is the same device; the same ids in another order
    // are a change.
    harness->devices.provider->renameDevice("jack:out", "Stage");
    manager->pollDeviceList();
    EXPECT_EQ(changed.count(), 1);
    harness->devices.provider->removeDevice("coreaudio:mac");
    harness->devices.provider->addDevice(device(devices::AudioApi::CoreAudio, "mac"));
    manager->pollDeviceList();
    EXPECT_EQ(changed.count(), 2);

    manager->endDeviceListWatch();
    EXPECT_FALSE(manager->isWatchingDevices());
    manager->endDeviceListWatch();
    manager->beginDeviceListWatch();
    EXPECT_TRUE(manager->isWatchingDevices()) << "a surplus end leaves the count at zero";
}

} // namespace
