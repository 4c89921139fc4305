#include "engine/devices/AudioIdentityProvider.h"
#include "engine/devices/DeviceId.h"
#include "engine/devices/HeldAudioDevices.h"
#include "engine/devices/Registry.h"
#include "engine/devices/RtAudioDeviceSource.h"
#include "tests/engine/devices/support/FakeAudioProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using devices::AudioApi;
using devices::AudioDevice;
using devices::AudioIdentityProvider;
using testsupport::makeAudioDevice;

// Long enough that only the test's own checks run.
constexpr std::int64_t kNoPolling = 3'600'000;

// What the audio library would list, scripted by the test.
class ScriptedSource final : public devices::AudioDeviceSource {
public:
    struct Script {
        std::mutex mutex;
        std::vector<AudioDevice> devices;
    };

    explicit ScriptedSource(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    {
    }
    std::vector<AudioDevice> listOutputDevices() override
    {
        std::lock_guard lock(m_script->mutex);
        return m_script->devices;
    }

private:
    std::shared_ptr<Script> m_script;
};

class AudioProviderTest : public ::testing::Test {
protected:
    void list(std::vector<AudioDevice> devices)
    {
        std::lock_guard lock(script->mutex);
        script->devices = std::move(devices);
    }

    std::unique_ptr<AudioIdentityProvider> makeProvider(std::int64_t pollMs = kNoPolling)
    {
        return std::make_unique<AudioIdentityProvider>(std::make_unique<ScriptedSource>(script), pollMs);
    }

    std::shared_ptr<ScriptedSource::Script> script = std::make_shared<ScriptedSource::Script>();
};

// Releases a hold even when an assertion ends the test early.
struct Hold {
    explicit Hold(std::string id)
        : id(std::move(id))
    {
        devices::holdAudioDevice(this->id);
    }
    ~Hold() { release(); }
    void release()
    {
        if (held)
            devices::releaseAudioDevice(id);
        held = false;
    }
    std::string id;
    bool held = true;
};

struct HeldCase {
    AudioApi api;
    bool keptWhileHeld;
};

// ALSA opens a device to list it and so loses sight of one our own stream
// holds, and JACK is not listed while we hold a stream there; PulseAudio asks
// its server, so a missing device is gone.
const HeldCase kHeldCases[] = {
    {AudioApi::Alsa, true},
    {AudioApi::Jack, true},
    {AudioApi::Pulse, false},
};

TEST_F(AudioProviderTest, HeldDeviceMissingFromAListingStaysOnlyWhereTheListingMayMissIt)
{
    for (const HeldCase &c : kHeldCases) {
        SCOPED_TRACE(std::string(devices::apiPrefix(c.api)));
        const AudioDevice first = makeAudioDevice(AudioApi::Pulse, "first");
        const AudioDevice held = makeAudioDevice(c.api, "hw:USB,0", "USB interface", 6, 96000);
        const AudioDevice last = makeAudioDevice(AudioApi::Pulse, "last");
        const AudioDevice unheld = makeAudioDevice(c.api, "other", "Other", 2, 44100);
        auto provider = makeProvider();
        list({first, held, unheld, last});
        ASSERT_EQ(provider->enumerate(), (std::vector<AudioDevice>{first, held, unheld, last}));

        Hold hold(held.id);
        // Probing the held device failed; the unheld one really left.
        list({first, last});
        const std::vector<AudioDevice> whileHeld = provider->enumerate();
        if (c.keptWhileHeld)
            EXPECT_EQ(whileHeld, (std::vector<AudioDevice>{first, held, last}));
        else
            EXPECT_EQ(whileHeld, (std::vector<AudioDevice>{first, last}));
        // Still kept on the listing after that (it knows the kept entry).
        EXPECT_EQ(provider->enumerate(), whileHeld);

        hold.release();
        EXPECT_EQ(provider->enumerate(), (std::vector<AudioDevice>{first, last}));
    }
}

TEST_F(AudioProviderTest, HeldDeviceThatListsAgainShowsItsFreshData)
{
    const AudioDevice device = makeAudioDevice(AudioApi::Alsa, "hw:PCH,0", "Built-in", 2, 44100);
    auto provider = makeProvider();
    list({device});
    provider->enumerate();
    Hold hold(device.id);
    AudioDevice changed = device;
    changed.sampleRate = 48000;
    list({changed});
    EXPECT_EQ(provider->enumerate(), std::vector<AudioDevice>{changed});
}

TEST_F(AudioProviderTest, RegistryFollowsChangesTheProviderDetects)
{
    const AudioDevice builtIn = makeAudioDevice(AudioApi::Alsa, "hw:PCH,0", "Built-in", 2, 44100);
    list({builtIn});
    auto provider = makeProvider();
    AudioIdentityProvider *watcher = provider.get();
    devices::Registry<AudioDevice> registry(std::move(provider));
    int notified = 0;
    registry.setChangedHandler([&] { ++notified; });

    EXPECT_FALSE(watcher->checkForChanges()) << "no change yet";
    EXPECT_EQ(notified, 0);

    AudioDevice faster = builtIn;
    faster.sampleRate = 96000;
    const AudioDevice usb = makeAudioDevice(AudioApi::Alsa, "hw:USB,0", "USB", 8, 48000);
    list({faster, usb});
    EXPECT_TRUE(watcher->checkForChanges());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(registry.devices(), (std::vector<AudioDevice>{faster, usb}));

    EXPECT_FALSE(watcher->checkForChanges());
    EXPECT_EQ(notified, 1);

    // A direct refresh shows a change without notifying; the watcher still
    // reports it, since the subscriber has not heard of it.
    list({usb});
    registry.refresh();
    EXPECT_EQ(registry.devices(), std::vector<AudioDevice>{usb});
    EXPECT_TRUE(watcher->checkForChanges());
    EXPECT_EQ(notified, 2);
}

TEST_F(AudioProviderTest, WatcherNoticesAChangeOnItsOwn)
{
    list({makeAudioDevice(AudioApi::Jack, "system")});
    devices::Registry<AudioDevice> registry(makeProvider(5));
    std::mutex mutex;
    std::condition_variable cv;
    bool notified = false;
    registry.setChangedHandler([&] {
        std::lock_guard lock(mutex);
        notified = true;
        cv.notify_all();
    });
    list({});
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return notified; }));
    lock.unlock();
    EXPECT_TRUE(registry.devices().empty());
}

TEST_F(AudioProviderTest, EmptyHandlerStopsNotifying)
{
    list({makeAudioDevice(AudioApi::Jack, "system")});
    auto provider = makeProvider();
    int calls = 0;
    provider->enumerate();
    provider->setChangeHandler([&] { ++calls; });
    list({});
    EXPECT_TRUE(provider->checkForChanges());
    EXPECT_EQ(calls, 1);
    provider->setChangeHandler({});
    list({makeAudioDevice(AudioApi::Jack, "system")});
    EXPECT_TRUE(provider->checkForChanges());
    EXPECT_EQ(calls, 1);
}

// Captures what this process writes to standard error meanwhile.
class StderrCapture {
public:
    StderrCapture()
    {
        const char *tmp = std::getenv("HVX_TEST_TMP");
        m_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/stderr-capture-" + std::to_string(::getpid());
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    std::string finish()
    {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        std::string text;
        if (FILE *file = std::fopen(m_path.c_str(), "r")) {
            char buffer[512];
            std::size_t got = 0;
            while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                text.append(buffer, got);
            std::fclose(file);
        }
        std::remove(m_path.c_str());
        return text;
    }

private:
    std::string m_path;
    int m_saved = -1;
};

TEST(RtAudioDeviceSource, ListingWithoutSoundHardwareKeepsStderrQuiet)
{
    // No JACK server by this name, and whatever sound hardware the machine
    // has or lacks: the audio libraries must not print their complaints.
    ::setenv("JACK_DEFAULT_SERVER", ("hvx-absent-" + std::to_string(::getpid())).c_str(), 1);
    devices::RtAudioDeviceSource source;
    StderrCapture capture;
    for (int i = 0; i < 2; ++i) {
        for (const AudioDevice &device : source.listOutputDevices()) {
            EXPECT_GT(device.channels, 0);
            EXPECT_GT(device.sampleRate, 0);
            EXPECT_NE(device.api, AudioApi::Jack) << device.id;
        }
    }
    EXPECT_EQ(capture.finish(), "");
}

} // namespace

TEST(HeldAudioDevices, AnyHeldDeviceOfAnApiIsFoundByItsPrefixOnly)
{
    EXPECT_FALSE(devices::isAnyAudioDeviceHeld(AudioApi::Jack));
    devices::holdAudioDevice("jackd:not-jack");
    devices::holdAudioDevice("alsa:hw:PCH,0");
    EXPECT_FALSE(devices::isAnyAudioDeviceHeld(AudioApi::Jack));
    EXPECT_TRUE(devices::isAnyAudioDeviceHeld(AudioApi::Alsa));
    devices::holdAudioDevice("jack:system");
    EXPECT_TRUE(devices::isAnyAudioDeviceHeld(AudioApi::Jack));
    devices::releaseAudioDevice("jack:system");
    EXPECT_FALSE(devices::isAnyAudioDeviceHeld(AudioApi::Jack));
    devices::releaseAudioDevice("jackd:not-jack");
    devices::releaseAudioDevice("alsa:hw:PCH,0");
    EXPECT_FALSE(devices::isAnyAudioDeviceHeld(AudioApi::Alsa));
}

// A stream another library still closes keeps its device held until that
// close is done, then lets go by itself; other holds of the device count on.
TEST(HeldAudioDevices, AHoldUntilReleasedEndsOnceItsStreamHasClosed)
{
    std::atomic<bool> closed{false};
    devices::holdAudioDevice("jack:system");
    devices::holdAudioDevice("jack:system");
    devices::releaseAudioDeviceWhen("jack:system", [&closed] { return closed.load(); });
    devices::releaseAudioDevice("jack:system");
    EXPECT_TRUE(devices::isAudioDeviceHeld("jack:system")) << "still closing";
    EXPECT_TRUE(devices::isAnyAudioDeviceHeld(AudioApi::Jack));
    closed = true;
    EXPECT_FALSE(devices::isAnyAudioDeviceHeld(AudioApi::Jack));
    EXPECT_FALSE(devices::isAudioDeviceHeld("jack:system"));

    // Nothing held: nothing to turn into a conditional hold.
    devices::releaseAudioDeviceWhen("jack:other", [] { return false; });
    EXPECT_FALSE(devices::isAudioDeviceHeld("jack:other"));
}
