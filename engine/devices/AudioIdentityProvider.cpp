#include "engine/devices/AudioIdentityProvider.h"

#include "engine/devices/EventThread.h"
#include "engine/devices/HeldAudioDevices.h"
#include "engine/logging/Log.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

namespace devices {

namespace {

constexpr const char *kTag = "audio";

// A device we hold can be missing from a listing without being gone: ALSA
// opens each device to list it and fails on a busy one, and JACK is not
// listed at all while we hold a stream there. PulseAudio asks its server, so
// a device missing there really is gone, held or not.
bool listingMayMissHeldDevice(AudioApi api)
{
    return api == AudioApi::Alsa || api == AudioApi::Jack;
}

void logWatcherError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        logging::logf(logging::Level::Warning, kTag, "audio device watcher: %s", e.what());
    } catch (...) {
        logging::logf(logging::Level::Warning, kTag, "audio device watcher: unknown error");
    }
}

} // namespace

AudioIdentityProvider::AudioIdentityProvider(std::unique_ptr<AudioDeviceSource> source, std::int64_t pollIntervalMs)
    : m_source(std::move(source))
    , m_pollIntervalMs(std::max<std::int64_t>(pollIntervalMs, 1))
{
}

AudioIdentityProvider::~AudioIdentityProvider()
{
    {
        std::lock_guard lock(m_guard.mutex);
        m_guard.alive = false;
        m_handler = {};
    }
    {
        std::lock_guard lock(m_watchMutex);
        m_watching = false;
        m_watchGeneration.fetch_add(1, std::memory_order_acq_rel);
    }
    // Joins the watcher and discards its queued check, which holds `this`,
    // before any other member goes.
    m_watcher.reset();
}

std::vector<AudioDevice> AudioIdentityProvider::enumerate() const
{
    std::vector<AudioDevice> listed = m_source ? m_source->listOutputDevices() : std::vector<AudioDevice>{};
    listed = keepHeldDevices(std::move(listed));
    std::lock_guard lock(m_listMutex);
    m_previous = listed;
    m_listedOnce = true;
    return listed;
}

std::vector<AudioDevice> AudioIdentityProvider::keepHeldDevices(std::vector<AudioDevice> listed) const
{
    std::vector<AudioDevice> previous;
    {
        std::lock_guard lock(m_listMutex);
        previous = m_previous;
    }
    for (std::size_t i = 0; i < previous.size(); ++i) {
        const AudioDevice &known = previous[i];
        if (!listingMayMissHeldDevice(known.api) || !isAudioDeviceHeld(known.id))
            continue;
        const bool listedNow = std::any_of(listed.begin(), listed.end(),
                                           [&](const AudioDevice &device) { return device.id == known.id; });
        if (listedNow)
            continue;
        // Near its old place, so the order does not jump while it is held.
        const std::size_t at = std::min(i, listed.size());
        listed.insert(listed.begin() + static_cast<std::ptrdiff_t>(at), known);
    }
    return listed;
}

void AudioIdentityProvider::setChangeHandler(std::function<void()> handler)
{
    std::lock_guard watchLock(m_watchMutex);
    const bool watch = static_cast<bool>(handler);
    {
        std::lock_guard lock(m_guard.mutex);
        m_handler = std::move(handler);
    }
    if (!watch) {
        if (m_watching) {
            m_watching = false;
            m_watchGeneration.fetch_add(1, std::memory_order_acq_rel);
        }
        return;
    }
    if (m_watching)
        return;
    if (!m_watcher) {
        try {
            m_watcher = std::make_unique<EventThread>();
        } catch (const std::system_error &e) {
            // Like a listener that could not be installed: listing still
            // works, changes go unnoticed.
            logging::logf(logging::Level::Warning, kTag, "audio device watcher could not start: %s", e.what());
            return;
        }
        m_watcher->setErrorHandler(&logWatcherError);
    }
    {
        // Changes are measured from the last listing (normally the registry's
        // own), so one that happens before the first check is still noticed.
        std::lock_guard lock(m_listMutex);
        m_watched = m_previous;
        m_haveWatched = m_listedOnce;
    }
    m_watching = true;
    scheduleCheck(m_watchGeneration.fetch_add(1, std::memory_order_acq_rel) + 1);
}

void AudioIdentityProvider::scheduleCheck(std::uint64_t generation)
{
    m_watcher->postDelayed(m_pollIntervalMs, [this, generation] {
        if (m_watchGeneration.load(std::memory_order_acquire) != generation)
            return;
        // Scheduled first, so a handler that throws does not end the watching.
        scheduleCheck(generation);
        checkForChanges();
    });
}

bool AudioIdentityProvider::checkForChanges()
{
    std::vector<AudioDevice> listed = enumerate();
    bool changed = false;
    {
        std::lock_guard lock(m_listMutex);
        changed = m_haveWatched && listed != m_watched;
        m_watched = std::move(listed);
        m_haveWatched = true;
    }
    if (!changed)
        return false;
    std::lock_guard lock(m_guard.mutex);
    if (m_guard.alive && m_handler)
        m_handler();
    return true;
}

} // namespace devices
