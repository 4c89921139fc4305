#pragma once

#include "engine/devices/AudioDevice.h"
#include "engine/devices/CallbackGuard.h"
#include "engine/devices/Provider.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace devices {
class EventThread;
}

namespace testsupport {

// An audio device as a fake provider lists it: id "<prefix>:<nativeId>", the
// native id as its name unless one is given.
devices::AudioDevice makeAudioDevice(devices::AudioApi api, std::string_view nativeId, std::string name = {},
                                     int channels = 2, int sampleRateHz = 48000);

// A scriptable audio device list: devices appear, vanish and change while a
// test watches what the registry and its subscribers make of it. Each change
// reports itself to the change handler like the platform would, on the
// calling thread or, after deliverOn, as a job on an event thread. Hand it
// to a registry and keep the raw pointer to script it:
//
//   auto provider = std::make_unique<testsupport::FakeAudioProvider>(devices);
//   auto *fake = provider.get();
//   devices::Registry<devices::AudioDevice> registry(std::move(provider));
//   fake->removeDevice("jack:system");
class FakeAudioProvider final : public devices::Provider<devices::AudioDevice> {
public:
    explicit FakeAudioProvider(std::vector<devices::AudioDevice> devices = {});
    ~FakeAudioProvider() override;

    std::vector<devices::AudioDevice> enumerate() const override;
    void setChangeHandler(std::function<void()> handler) override;

    // Appears (appended), or replaces the device with the same id in place.
    void addDevice(devices::AudioDevice device);
    // Vanishes. False when no device has that id (nothing is reported).
    bool removeDevice(std::string_view id);
    bool renameDevice(std::string_view id, std::string name);
    bool setSampleRate(std::string_view id, int sampleRateHz);
    bool setChannels(std::string_view id, int channels);
    // Replaces the whole list.
    void setDevices(std::vector<devices::AudioDevice> devices);

    // With false, changes are only reported by notifyChange, so a test can
    // make several in one burst. True at first.
    void setAutoNotify(bool on);
    // Reports a change to the handler now (or posts it, see deliverOn).
    void notifyChange();
    // Reports changes as jobs on `thread` instead of on the calling thread;
    // null restores the calling thread. The thread must outlive the fake.
    void deliverOn(devices::EventThread *thread);

    int enumerateCalls() const;
    bool hasChangeHandler() const;

private:
    template <typename Edit>
    bool editDevice(std::string_view id, Edit edit);
    void changed();
    void callHandler();

    mutable std::mutex m_mutex; // guards the list, the counters and the settings
    std::vector<devices::AudioDevice> m_devices;
    mutable int m_enumerateCalls = 0;
    bool m_autoNotify = true;
    devices::EventThread *m_thread = nullptr;

    std::shared_ptr<devices::CallbackGuard> m_guard; // its mutex guards m_handler
    std::function<void()> m_handler;
};

} // namespace testsupport
