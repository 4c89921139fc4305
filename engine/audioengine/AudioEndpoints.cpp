#include "engine/audioengine/AudioEndpoints.h"

#include "engine/devices/AudioDevice.h"
#include "engine/devices/Registry.h"

#include <algorithm>

namespace audioengine {

namespace {

AudioEndpoint fromDevice(const devices::AudioDevice &device)
{
    AudioEndpoint endpoint;
    endpoint.id = device.id;
    endpoint.name = device.name;
    endpoint.kind = 0;
    endpoint.channels = device.channels;
    endpoint.sampleRate = device.sampleRate;
    return endpoint;
}

const AudioEndpoint *findById(const std::vector<AudioEndpoint> &list, std::string_view id)
{
    const auto it = std::find_if(list.begin(), list.end(), [id](const AudioEndpoint &e) { return e.id == id; });
    return it == list.end() ? nullptr : &*it;
}

} // namespace

AudioEndpoints::AudioEndpoints(devices::Registry<devices::AudioDevice> *registry)
    : m_registry(registry)
{
    if (m_registry != nullptr)
        m_registry->setChangedHandler([this] { reprobeAsioAndNotify(); });
}

AudioEndpoints::~AudioEndpoints()
{
    if (m_registry != nullptr)
        m_registry->setChangedHandler({});
    // A notification still running holds the notify mutex; let it finish.
    std::lock_guard wait(m_notifyMutex);
}

std::vector<AudioEndpoint> AudioEndpoints::endpoints() const
{
    std::vector<AudioEndpoint> list;
    if (m_registry != nullptr) {
        for (const devices::AudioDevice &device : m_registry->devices())
            list.push_back(fromDevice(device));
    }
    std::lock_guard lock(m_listMutex);
    list.insert(list.end(), m_probed.begin(), m_probed.end());
    list.insert(list.end(), m_virtuals.begin(), m_virtuals.end());
    return list;
}

std::optional<AudioEndpoint> AudioEndpoints::resolve(std::string_view id) const
{
    if (id.empty())
        return std::nullopt;
    if (m_registry != nullptr) {
        if (const std::optional<devices::AudioDevice> device = m_registry->resolve(std::string(id)))
            return fromDevice(*device);
    }
    std::lock_guard lock(m_listMutex);
    if (const AudioEndpoint *probed = findById(m_probed, id))
        return *probed;
    if (const AudioEndpoint *virtualEndpoint = findById(m_virtuals, id))
        return *virtualEndpoint;
    return std::nullopt;
}

void AudioEndpoints::addVirtual(AudioEndpoint endpoint)
{
    {
        std::lock_guard lock(m_listMutex);
        std::erase_if(m_virtuals, [&](const AudioEndpoint &e) { return e.id == endpoint.id; });
        m_virtuals.push_back(std::move(endpoint));
    }
    notify();
}

void AudioEndpoints::removeVirtual(std::string_view id)
{
    {
        std::lock_guard lock(m_listMutex);
        std::erase_if(m_virtuals, [id](const AudioEndpoint &e) { return e.id == id; });
    }
    notify();
}

void AudioEndpoints::refresh()
{
    if (m_registry != nullptr)
        m_registry->refresh();
    reprobeAsioAndNotify();
}

void AudioEndpoints::setAsioProbe(EndpointProbe probe)
{
    {
        std::lock_guard lock(m_listMutex);
        m_probe = std::move(probe);
    }
    reprobeAsioAndNotify();
}

void AudioEndpoints::setChangedHandler(std::function<void()> handler)
{
    std::lock_guard notifyLock(m_notifyMutex);
    std::lock_guard listLock(m_listMutex);
    m_changed = std::move(handler);
}

void AudioEndpoints::notify()
{
    std::lock_guard notifyLock(m_notifyMutex);
    std::function<void()> handler;
    {
        std::lock_guard listLock(m_listMutex);
        handler = m_changed;
    }
    if (handler)
        handler();
}

void AudioEndpoints::reprobeAsioAndNotify()
{
    const std::uint64_t generation = m_probeGeneration.fetch_add(1) + 1;
    EndpointProbe probe;
    {
        std::lock_guard lock(m_listMutex);
        probe = m_probe;
    }
    // Outside the lock: a slow driver probe must not hold up endpoints().
    std::vector<AudioEndpoint> found = probe ? probe() : std::vector<AudioEndpoint>{};
    {
        std::lock_guard lock(m_listMutex);
        if (generation >= m_appliedGeneration) {
            m_probed = std::move(found);
            m_appliedGeneration = generation;
        }
    }
    notify();
}

std::string makeVirtualEndpointId(std::string_view kind, std::string_view name)
{
    std::string id(kind);
    id += ':';
    id += name;
    return id;
}

} // namespace audioengine
