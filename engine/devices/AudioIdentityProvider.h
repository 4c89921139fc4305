#pragma once

#include "engine/devices/AudioDevice.h"
#include "engine/devices/AudioDeviceSource.h"
#include "engine/devices/CallbackGuard.h"
#include "engine/devices/Provider.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace devices {

class EventThread;

// The machine's audio output devices for the audio device registry. The
// audio library has no change notification here, so while a change handler
// is set a watcher thread of this provider lists the devices every poll
// interval and calls the handler when the list differs from the last one it
// saw.
//
// Listing an ALSA device opens it, which fails while one of our own streams
// holds it; such a device stays listed with what the previous listing knew
// of it (see HeldAudioDevices.h) instead of seeming to vanish.
class AudioIdentityProvider final : public Provider<AudioDevice> {
public:
    static constexpr std::int64_t kDefaultPollIntervalMs = 2000;

    explicit AudioIdentityProvider(std::unique_ptr<AudioDeviceSource> source,
                                   std::int64_t pollIntervalMs = kDefaultPollIntervalMs);
    // Waits for a handler call that is running and stops the watcher.
    ~AudioIdentityProvider() override;

    AudioIdentityProvider(const AudioIdentityProvider &) = delete;
    AudioIdentityProvider &operator=(const AudioIdentityProvider &) = delete;

    // Any thread.
    std::vector<AudioDevice> enumerate() const override;

    // A non-empty handler starts the watching (on the first one), an empty
    // one stops it. The handler runs on the watcher thread and must not call
    // this.
    void setChangeHandler(std::function<void()> handler) override;

    // Lists now and, when the list differs from the one the previous check
    // saw, calls the change handler and returns true. The watcher runs it
    // every poll interval; callers may also run it themselves.
    bool checkForChanges();

private:
    std::vector<AudioDevice> keepHeldDevices(std::vector<AudioDevice> listed) const;
    void scheduleCheck(std::uint64_t generation);

    std::unique_ptr<AudioDeviceSource> m_source;
    const std::int64_t m_pollIntervalMs;

    mutable std::mutex m_listMutex;            // guards the four below
    mutable std::vector<AudioDevice> m_previous; // the last listing, held devices kept
    mutable bool m_listedOnce = false;
    std::vector<AudioDevice> m_watched;        // what the last check saw
    bool m_haveWatched = false;

    CallbackGuard m_guard;            // its mutex also guards m_handler
    std::function<void()> m_handler;

    std::mutex m_watchMutex;          // serialises setChangeHandler and destruction
    bool m_watching = false;
    std::atomic<std::uint64_t> m_watchGeneration{0};
    std::unique_ptr<EventThread> m_watcher; // created on the first handler
};

} // namespace devices
