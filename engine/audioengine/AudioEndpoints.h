#pragma once

#include "engine/audioengine/AsioProbe.h"
#include "engine/audioengine/AudioEndpoint.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devices {
struct AudioDevice;
template <typename T>
class Registry;
} // namespace devices

namespace audioengine {

// The places audio can go: the platform's output devices (from the audio
// device registry), endpoints of the optional extra probe, and virtual
// endpoints the program registers. Thread-safe. Every registry change,
// refresh, probe change and virtual endpoint change ends in one call of the
// changed handler; calls are serialised and the handler may read the list.
//
// Locks: the notify mutex before the list mutex, always.
class AudioEndpoints
{
public:
    // Not owned; must outlive this object.
    explicit AudioEndpoints(devices::Registry<devices::AudioDevice> *registry);
    ~AudioEndpoints();

    AudioEndpoints(const AudioEndpoints &) = delete;
    AudioEndpoints &operator=(const AudioEndpoints &) = delete;

    // Registry devices (kind 0), then probed endpoints, then virtual ones.
    std::vector<AudioEndpoint> endpoints() const;
    // The first endpoint with exactly this id, in the order above; none for
    // an empty id.
    std::optional<AudioEndpoint> resolve(std::string_view id) const;

    // Replaces any virtual endpoint of the same id.
    void addVirtual(AudioEndpoint endpoint);
    void removeVirtual(std::string_view id);

    // Asks the registry to list again, then probes and notifies.
    void refresh();
    void setAsioProbe(EndpointProbe probe);
    void setChangedHandler(std::function<void()> handler);

private:
    void notify();
    void reprobeAsioAndNotify();

    devices::Registry<devices::AudioDevice> *m_registry;

    mutable std::mutex m_listMutex;
    EndpointProbe m_probe;
    std::vector<AudioEndpoint> m_probed;
    std::vector<AudioEndpoint> m_virtuals;
    std::atomic<std::uint64_t> m_probeGeneration{0};
    std::uint64_t m_appliedGeneration = 0;

    std::mutex m_notifyMutex;
    std::function<void()> m_changed;
};

// kind + ":" + name.
std::string makeVirtualEndpointId(std::string_view kind, std::string_view name);

} // namespace audioengine
