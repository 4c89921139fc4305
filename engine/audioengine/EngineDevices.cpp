#include "engine/audioengine/Engine.h"

#include "engine/audioengine/AudioEndpoints.h"
#include "engine/audioengine/BusMixer.h"
#include "engine/audioengine/BusNode.h"
#include "engine/audioengine/DetachedBinding.h"
#include "engine/audioengine/DeviceNode.h"
#include "engine/audioengine/ExternalNode.h"
#include "engine/audioengine/NullDeviceBackend.h"
#include "engine/audioengine/SourceFeederConfig.h"
#include "engine/audioengine/SourceSlot.h"
#include "engine/audioengine/SourceTap.h"
#include "engine/clk/ClockService.h"
#include "engine/logging/Log.h"
#include "engine/rt/RtGuard.h"
#include "engine/workpool/DecodePool.h"

#include <algorithm>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace audioengine {

namespace {
constexpr const char *kTag = "audio";
constexpr const char *kSilentId = "null:silent";
constexpr const char *kSilentName = "No output device";
constexpr std::int64_t kUnity = 1'000'000'000;

bool contains(const std::vector<int> &list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}
} // namespace

// --- node lookups -----------------------------------------------------------------

Engine::DeviceNode *Engine::nodeAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_deviceNodes.size()))
        return nullptr;
    return m_deviceNodes[static_cast<std::size_t>(index)].get();
}

Engine::DeviceNode *Engine::silentNode() const
{
    return nodeAt(m_silentIndex);
}

Engine::BusNode *Engine::busNodeFor(int bus)
{
    if (bus < 0 || bus >= static_cast<int>(m_buses.size()))
        return nullptr;
    return &m_buses[static_cast<std::size_t>(bus)];
}

int Engine::sampleRateForBus(int bus) const
{
    if (bus < 0 || bus >= static_cast<int>(m_buses.size()))
        return kSilentSampleRate;
    const auto &routes = m_buses[static_cast<std::size_t>(bus)].routes;
    if (routes.empty())
        return kSilentSampleRate;
    const DeviceNode *node = nodeAt(routes.front().device);
    return node ? node->sampleRate.load(std::memory_order_relaxed) : kSilentSampleRate;
}

std::vector<Engine::MixerSlot> Engine::mixersForBus(int bus) const
{
    std::vector<MixerSlot> result;
    if (bus < 0 || bus >= static_cast<int>(m_buses.size()))
        return result;
    for (const BusRoute &route : m_buses[static_cast<std::size_t>(bus)].routes) {
        const DeviceNode *node = nodeAt(route.device);
        if (node && node->mixer && route.slot >= 0)
            result.push_back(MixerSlot{node->mixer.get(), route.slot, route.device});
    }
    return result;
}

int Engine::busIndexOf(std::string_view id) const
{
    if (id.empty())
        return -1;
    std::lock_guard lock(m_busTableMutex);
    const int count = std::min(m_busCount.load(std::memory_order_acquire), static_cast<int>(m_buses.size()));
    for (int i = 0; i < count; ++i) {
        if (m_buses[static_cast<std::size_t>(i)].id == id)
            return i;
    }
    return -1;
}

int Engine::configuredDeviceIndexFor(std::string_view id) const
{
    // An empty id is the system default device, and names only the node
    // configured for it: an endpoint is never known by an empty id.
    const bool byEndpoint = !id.empty();
    const int configured = m_configuredDeviceCount.load(std::memory_order_acquire);
    if (ownsTables()) {
        const int count = std::min(configured, static_cast<int>(m_deviceNodes.size()));
        for (int i = 0; i < count; ++i) {
            if (m_deviceNodes[static_cast<std::size_t>(i)]->id == id)
                return i;
        }
        for (int i = 0; i < count && byEndpoint; ++i) {
            if (m_deviceNodes[static_cast<std::size_t>(i)]->endpointId == id)
                return i;
        }
        return -1;
    }
    const std::shared_ptr<const std::vector<NodeIdentity>> directory = nodeDirectory();
    if (!directory)
        return -1;
    const int count = std::min(configured, static_cast<int>(directory->size()));
    for (int i = 0; i < count; ++i) {
        if ((*directory)[static_cast<std::size_t>(i)].id == id)
            return i;
    }
    for (int i = 0; i < count && byEndpoint; ++i) {
        if ((*directory)[static_cast<std::size_t>(i)].endpointId == id)
            return i;
    }
    return -1;
}

clk::SyncStats Engine::deviceStats(std::string_view id) const
{
    clk::SyncStats stats;
    const DeviceNode *node = nodeAt(configuredDeviceIndexFor(id));
    if (!node)
        return stats;
    stats.ticks = static_cast<std::int64_t>(node->callbacks.load(std::memory_order_relaxed));
    stats.lateTicks = node->lateCallbacks.load(std::memory_order_relaxed);
    stats.meanIntervalNs = node->meanIntervalNs.load(std::memory_order_relaxed);
    stats.jitterNs = node->maxJitterNs.load(std::memory_order_relaxed);
    stats.lockState = static_cast<clk::LockState>(node->status.load(std::memory_order_acquire));
    stats.nsInState = std::max<std::int64_t>(
        0, m_clock->mediaNowNs() - node->statusSinceNs.load(std::memory_order_relaxed));
    stats.stateChanges = static_cast<std::int64_t>(node->statusGeneration.load(std::memory_order_relaxed));
    stats.leadNs = node->leadNs.load(std::memory_order_relaxed);
    stats.correctionPpb = node->ratioPpb.load(std::memory_order_relaxed) - kUnity;
    return stats;
}

// --- opening and closing nodes -------------------------------------------------------

void Engine::setStatus(DeviceNode &node, int status)
{
    if (node.status.load(std::memory_order_relaxed) == status
        && node.statusGeneration.load(std::memory_order_relaxed) != 0)
        return;
    node.statusSinceNs.store(m_clock->mediaNowNs(), std::memory_order_relaxed);
    node.status.store(status, std::memory_order_release);
    node.statusGeneration.fetch_add(1, std::memory_order_relaxed);
}

void Engine::buildSilentDevice(std::size_t index)
{
    DeviceNode &node = *m_deviceNodes[index];
    node.resetConfiguration(static_cast<int>(index));
    node.id = kSilentId;
    node.endpointId = kSilentId;
    node.endpointName = kSilentName;
    node.sampleRate.store(kSilentSampleRate, std::memory_order_relaxed);

    const int busSlots = static_cast<int>(m_buses.size());
    for (int bus = 0; bus < busSlots; ++bus)
        node.buses.push_back(bus);

    const int capacity = std::max(4096, m_options.blockFrames);
    node.mixer = std::make_unique<BusMixer>(std::max(1, busSlots), 2, kSilentSampleRate, capacity);
    node.maxFrames = capacity;
    for (int bus = 0; bus < std::max(1, busSlots); ++bus) {
        if (!node.mixer->matrix().assignPair(bus, 0))
            node.mixer->matrix().unassign(bus);
        if (bus < busSlots)
            applyBusSettings(*node.mixer, bus, m_buses[static_cast<std::size_t>(bus)]);
    }
    node.mixer->matrix().publish();

    auto backend = std::make_unique<NullDeviceBackend>();
    DeviceStreamConfig config;
    config.deviceId = kSilentId;
    config.deviceName = kSilentName;
    config.sampleRate = kSilentSampleRate;
    config.channels = 2;
    config.bufferFrames = m_options.blockFrames;
    DeviceNode *target = &node;
    node.open = backend->open(config, [this, target](float *buffer, int frames) {
        target->framesPulled.fetch_add(frames, std::memory_order_relaxed);
        renderNode(*target, buffer, frames);
    });
    if (!node.open) {
        logging::logf(logging::Level::Error, kTag, "the silent device could not be opened: %s",
                      backend->lastError().c_str());
        node.mixer.reset();
        m_silentBackend.store(nullptr, std::memory_order_release);
        return;
    }
    m_silentBackend.store(backend.get(), std::memory_order_release);
    node.backend = std::move(backend);
    setStatus(node, DeviceNode::kRunning);
}

int Engine::endpointMixerChannels(const DeviceNode &node, int channels) const
{
    int result = std::max(2, channels);
    if (node.mixer)
        result = std::max(result, node.mixer->channels());
    return result;
}

bool Engine::buildNodeMixer(DeviceNode &node, int inputs, int channels)
{
    const int capacity = std::max(4096, m_options.blockFrames);
    const int sampleRate = node.sampleRate.load(std::memory_order_relaxed);
    node.mixer = std::make_unique<BusMixer>(std::max(1, inputs), channels, sampleRate,
                                            capacity + capacity / 1024 + 8);
    ChannelMatrix &matrix = node.mixer->matrix();
    const int assigned = std::min(static_cast<int>(node.buses.size()), inputs);
    for (int i = 0; i < assigned; ++i) {
        const int bus = node.buses[static_cast<std::size_t>(i)];
        const BusNode *busNode = busNodeFor(bus);
        int pair = 0;
        if (busNode && !busNode->routes.empty()) {
            pair = busNode->routes.front().pair;
            for (const BusRoute &route : busNode->routes) {
                if (route.device == node.index && route.slot == i) {
                    pair = route.pair;
                    break;
                }
            }
        }
        if (!matrix.assignPair(i, pair))
            matrix.unassign(i);
        if (busNode)
            applyBusSettings(*node.mixer, i, *busNode);
    }
    matrix.publish();
    node.maxFrames = capacity;
    return node.mixer != nullptr;
}

bool Engine::openDevice(DeviceNode &node)
{
    if (node.buses.empty())
        return false;
    const int inputs = static_cast<int>(node.buses.size());

    if (node.kind == DeviceNode::VirtualEndpoint) {
        node.kindInEffect = DeviceNode::VirtualEndpoint;
        node.endpointId.clear();
        node.endpointName.clear();
        node.endpointChannels = 2;
        node.endpointSampleRate = kSilentSampleRate;
        node.sampleRate.store(node.configuredSampleRate > 0 ? node.configuredSampleRate : kSilentSampleRate,
                              std::memory_order_relaxed);
        node.leadNs.store(node.outputLeadNs, std::memory_order_relaxed);
        node.framesRendered.store(0, std::memory_order_relaxed);
        node.framesPulled.store(0, std::memory_order_relaxed);
        if (!buildNodeMixer(node, inputs, endpointMixerChannels(node, node.channelCount)))
            return false;
        node.open = true;
        setStatus(node, DeviceNode::kRunning);
        return true;
    }

    if (!m_endpoints)
        return false;
    std::optional<AudioEndpoint> endpoint;
    if (node.id.empty()) {
        const std::vector<AudioEndpoint> all = m_endpoints->endpoints();
        if (!all.empty())
            endpoint = all.front();
    } else {
        endpoint = m_endpoints->resolve(node.id);
    }
    if (!endpoint)
        return false;

    node.endpointId = endpoint->id;
    node.endpointName = endpoint->name;
    node.endpointChannels = endpoint->channels;
    node.endpointSampleRate = endpoint->sampleRate;
    node.sampleRate.store(endpoint->sampleRate > 0 ? endpoint->sampleRate : kSilentSampleRate,
                          std::memory_order_relaxed);
    node.leadNs.store(node.outputLeadNs, std::memory_order_relaxed);
    const int channels = node.channelCount < 1 ? 1 : std::min(std::max(1, endpoint->channels), node.channelCount);

    node.framesRendered.store(0, std::memory_order_relaxed);
    node.framesPulled.store(0, std::memory_order_relaxed);
    node.hasLastCallback = false;
    if (!buildNodeMixer(node, inputs, channels))
        return false;

    const int capacity = node.maxFrames;
    node.discipline = std::make_unique<DeviceDiscipline>();
    node.resampler = std::make_unique<DriftResampler>(channels, capacity);
    node.scratch.assign(static_cast<std::size_t>(capacity + capacity / 1024 + 8) * static_cast<std::size_t>(channels),
                        0.0f);
    node.ratioPpb.store(kUnity, std::memory_order_relaxed);
    node.timeMapGeneration = -1;
    node.resetDiscipline = true;

    // A fresh backend per open: the endpoint may be another one than last
    // time. The old one is closed by whoever closed the node.
    node.backend = m_backendFactory(*endpoint);
    if (!node.backend) {
        node.mixer.reset();
        return false;
    }
    DeviceStreamConfig config;
    config.deviceId = endpoint->id;
    config.deviceName = endpoint->name;
    config.sampleRate = node.sampleRate.load(std::memory_order_relaxed);
    config.channels = channels;
    config.bufferFrames = m_options.blockFrames;
    DeviceNode *target = &node;
    if (!node.backend->open(config, [this, target](float *buffer, int frames) {
            renderDeviceCallback(*target, buffer, frames);
        })) {
        logging::logf(logging::Level::Warning, kTag, "could not open audio device %s: %s", endpoint->id.c_str(),
                      node.backend->lastError().c_str());
        node.backend.reset();
        node.mixer.reset();
        return false;
    }
    node.open = true;
    setStatus(node, DeviceNode::kRunning);
    return true;
}

void Engine::closeDevice(DeviceNode &node)
{
    if (node.backend)
        node.backend->close();
    node.open = false;
    node.ratioPpb.store(kUnity, std::memory_order_relaxed);
    setStatus(node, DeviceNode::kClosed);
}

void Engine::shutDownDevice(DeviceNode &node)
{
    if (node.backend) {
        node.backend->stop();
        node.backend->close();
    }
    node.open = false;
    node.ratioPpb.store(kUnity, std::memory_order_relaxed);
    setStatus(node, DeviceNode::kClosed);
    node.mixer.reset();
    node.buses.clear();
}

void Engine::closeEndpointGateAndDrain(DeviceNode &node, bool countIt)
{
    rt::assertNotInRtSection("Engine::closeEndpointGateAndDrain");
    node.gateOpen.store(false, std::memory_order_seq_cst);
    if (countIt)
        node.gateClosures.fetch_add(1, std::memory_order_seq_cst);
    // Ended first, then begun: equal counts then prove that every render
    // which could have seen the gate open has left.
    for (;;) {
        const std::uint64_t ended = node.rendersEnded.load(std::memory_order_seq_cst);
        const std::uint64_t begun = node.rendersBegun.load(std::memory_order_seq_cst);
        if (ended == begun)
            return;
        std::this_thread::yield();
    }
}

int Engine::claimSpareNodeSlot(const std::string &id, bool virtualEndpoint)
{
    const int next = m_configuredDeviceCount.load(std::memory_order_acquire);
    if ((id.empty() && virtualEndpoint) || next < 0 || m_silentIndex < 0 || next >= m_silentIndex)
        return -1;
    std::optional<AudioEndpoint> endpoint;
    if (!virtualEndpoint) {
        // An empty id asks for the system default device, the first
        // endpoint, as at start.
        if (m_endpoints && id.empty()) {
            const std::vector<AudioEndpoint> all = m_endpoints->endpoints();
            if (!all.empty())
                endpoint = all.front();
        } else if (m_endpoints) {
            endpoint = m_endpoints->resolve(id);
        }
        if (!endpoint)
            return -1;
    }
    DeviceNode &node = *m_deviceNodes[static_cast<std::size_t>(next)];
    node.resetConfiguration(next);
    node.id = id;
    node.kind = virtualEndpoint ? DeviceNode::VirtualEndpoint : DeviceNode::Hardware;
    node.kindInEffect = node.kind;
    if (endpoint) {
        node.channelCount = std::max(2, endpoint->channels);
        node.endpointId = endpoint->id;
        node.endpointName = endpoint->name;
        node.endpointChannels = endpoint->channels;
        node.endpointSampleRate = endpoint->sampleRate;
    }
    m_configuredDeviceCount.store(next + 1, std::memory_order_release);
    return next;
}

// --- routes --------------------------------------------------------------------

void Engine::homeBusToSilent(int bus, std::int64_t leadNs)
{
    BusNode *node = busNodeFor(bus);
    if (!node)
        return;
    node->routes.clear();
    if (m_silentIndex >= 0)
        node->routes.push_back(BusRoute{m_silentIndex, bus, 0, leadNs});
}

void Engine::refreshSilentBusFlag()
{
    bool inUse = false;
    if (m_silentIndex >= 0) {
        for (const BusNode &bus : m_buses) {
            inUse = std::any_of(bus.routes.begin(), bus.routes.end(),
                                [&](const BusRoute &route) { return route.device == m_silentIndex; });
            if (inUse)
                break;
        }
    }
    m_silentInUse.store(inUse, std::memory_order_release);
}

void Engine::unrouteBusesOf(int device)
{
    for (int bus = 0; bus < static_cast<int>(m_buses.size()); ++bus) {
        const auto &routes = m_buses[static_cast<std::size_t>(bus)].routes;
        const auto found =
            std::find_if(routes.begin(), routes.end(), [&](const BusRoute &route) { return route.device == device; });
        if (found == routes.end())
            continue;
        const std::int64_t leadNs = found->leadNs;
        releaseBusRouteFromDevice(bus, device);
        if (m_buses[static_cast<std::size_t>(bus)].routes.empty())
            homeBusToSilent(bus, leadNs);
    }
    refreshSilentBusFlag();
}

void Engine::releaseBusRouteFromDevice(int bus, int device)
{
    BusNode *busNode = busNodeFor(bus);
    DeviceNode *node = nodeAt(device);
    if (!busNode || !node || device == m_silentIndex)
        return;
    bool unassigned = false;
    auto &routes = busNode->routes;
    for (auto it = routes.begin(); it != routes.end();) {
        if (it->device != device) {
            ++it;
            continue;
        }
        if (node->mixer && it->slot >= 0) {
            node->mixer->matrix().unassign(it->slot);
            unassigned = true;
        }
        it = routes.erase(it);
    }
    if (unassigned)
        node->mixer->matrix().publish();
    std::erase(node->buses, bus);
}

void Engine::releaseBusRoutesFromDevice(int bus, int device, const std::vector<int> &pairs)
{
    BusNode *busNode = busNodeFor(bus);
    DeviceNode *node = nodeAt(device);
    if (!busNode || !node || device == m_silentIndex)
        return;
    bool unassigned = false;
    for (int pair : pairs) {
        auto &routes = busNode->routes;
        const auto it = std::find_if(routes.begin(), routes.end(), [&](const BusRoute &route) {
            return route.device == device && route.pair == pair;
        });
        if (it == routes.end())
            continue;
        if (node->mixer && it->slot >= 0) {
            node->mixer->matrix().unassign(it->slot);
            unassigned = true;
        }
        routes.erase(it);
        const auto listed = std::find(node->buses.begin(), node->buses.end(), bus);
        if (listed != node->buses.end())
            node->buses.erase(listed);
    }
    if (unassigned)
        node->mixer->matrix().publish();
}

void Engine::releaseAllBusRoutes(int bus)
{
    const BusNode *busNode = busNodeFor(bus);
    if (!busNode)
        return;
    const std::vector<BusRoute> routes = busNode->routes;
    for (const BusRoute &route : routes)
        releaseBusRouteFromDevice(bus, route.device);
}

void Engine::dropSilentRoute(int bus)
{
    BusNode *busNode = busNodeFor(bus);
    if (!busNode || m_silentIndex < 0)
        return;
    std::erase_if(busNode->routes, [&](const BusRoute &route) { return route.device == m_silentIndex; });
}

void Engine::unparkBusFromNode(int bus, int node)
{
    if (DeviceNode *device = nodeAt(node))
        std::erase_if(device->parked, [&](const ParkedRoute &parked) { return parked.bus == bus; });
}

void Engine::retargetBindingPair(int bus, int device, int fromPair, int toPair)
{
    if (fromPair == toPair)
        return;
    auto retarget = [&](std::vector<TapBinding> &bindings) {
        for (TapBinding &binding : bindings) {
            if (binding.bus == bus && binding.device == device && binding.pair == fromPair)
                binding.pair = toPair;
        }
    };
    for (auto &slot : m_slots) {
        if (slot && slot->isLoaded())
            retarget(slot->bindings);
    }
    for (auto &external : m_externalNodes)
        retarget(external->bindings);
}

void Engine::parkEndpointBuses(DeviceNode &node)
{
    const std::vector<int> buses = node.buses;
    std::vector<DetachedBinding> detached = detachBindingsOfBuses(buses, -1);
    detachExternalTapsOfBuses(buses, -1);

    node.parked.clear();
    node.parked.reserve(buses.size());
    std::vector<int> seen;
    for (int bus : buses) {
        if (contains(seen, bus))
            continue;
        seen.push_back(bus);
        BusNode *busNode = busNodeFor(bus);
        if (!busNode)
            continue;
        const bool onlyHere = std::all_of(busNode->routes.begin(), busNode->routes.end(), [&](const BusRoute &route) {
            return route.device == node.index || route.device == m_silentIndex;
        });
        for (const BusRoute &route : busNode->routes) {
            if (route.device == node.index)
                node.parked.push_back(ParkedRoute{bus, route.pair, onlyHere});
        }
        releaseBusRouteFromDevice(bus, node.index);
        if (busNode->routes.empty())
            homeBusToSilent(bus, 0);
    }
    refreshSilentBusFlag();

    reattachBindings(detached);
    reattachExternalTapsOfBuses(buses);
}

// --- detaching and reattaching taps ---------------------------------------------------

bool Engine::mustDetachForReopen(const TapBinding &binding, int device) const
{
    if (device < 0 || binding.device == device)
        return true;
    if (binding.bus < 0 || binding.bus >= static_cast<int>(m_buses.size()))
        return true;
    const auto &routes = m_buses[static_cast<std::size_t>(binding.bus)].routes;
    return std::none_of(routes.begin(), routes.end(), [&](const BusRoute &route) {
        return route.device == binding.device && route.pair == binding.pair;
    });
}

std::vector<Engine::DetachedBinding> Engine::detachBindingsOfBuses(const std::vector<int> &buses, int device)
{
    std::vector<DetachedBinding> records;
    const std::int64_t mediaNowNs = m_clock->mediaNowNs();
    for (auto &slot : m_slots) {
        if (!slot || !slot->isLoaded())
            continue;
        for (TapBinding &binding : slot->bindings) {
            if (!binding.tap || !contains(buses, binding.bus) || !mustDetachForReopen(binding, device))
                continue;
            const SourceTap &tap = *binding.tap;
            DetachedBinding record;
            record.slot = slot.get();
            record.binding = &binding;
            record.preRamp = tap.preRamp.load(std::memory_order_acquire);
            record.postRamp = tap.postRamp.load(std::memory_order_acquire);
            record.switchNs = tap.switchNs.load(std::memory_order_acquire);
            record.startNs = tap.startNs.load(std::memory_order_acquire);
            const bool switched = record.switchNs != SourceTap::kNoTime && record.switchNs <= mediaNowNs;
            record.gain = switched ? record.postRamp.target : record.preRamp.target;
            record.currentGain = tap.gain.load(std::memory_order_acquire);
            record.trim = tap.trim.load(std::memory_order_relaxed);
            record.stopWhenSilent = tap.stopWhenSilent.load(std::memory_order_relaxed);
            record.wasActive = tap.active.load(std::memory_order_acquire);
            record.resumeNs = bindingPositionNs(binding);
            record.retired = binding.retired;
            closeBinding(binding);
            records.push_back(record);
        }
    }
    return records;
}

const Engine::BusRoute *Engine::rebindToRoute(TapBinding &binding)
{
    BusNode *bus = busNodeFor(binding.bus);
    if (!bus)
        return nullptr;
    for (const BusRoute &route : bus->routes) {
        if (route.device == binding.device && route.pair == binding.pair)
            return &route;
    }
    if (bus->routes.size() != 1)
        return nullptr;
    const BusRoute &only = bus->routes.front();
    binding.device = only.device;
    binding.pair = only.pair;
    return &only;
}

void Engine::reattachBindings(std::vector<DetachedBinding> &records)
{
    const std::int64_t mediaNowNs = m_clock->mediaNowNs();
    for (DetachedBinding &record : records) {
        TapBinding &binding = *record.binding;
        if (!openBinding(*record.slot, binding, record.resumeNs)) {
            binding.retired = true;
            continue;
        }
        binding.retired = record.retired;
        if (!record.wasActive)
            continue;

        const DeviceNode *node = nodeAt(binding.device);
        const int rate = node ? node->sampleRate.load(std::memory_order_relaxed) : kSilentSampleRate;
        const double tenMs = 0.01 * rate;
        const float stepTenMs = rate < 1 || tenMs < 1.0 ? 1.0f : static_cast<float>(1.0 / tenMs);

        // The gate goes back as it was: a future start still waits, a
        // scheduled switch (a stop) still comes, a fade goes on from where
        // it was. Only a tap that was steady at an audible level fades in
        // over 10 ms, since its ring starts again from its position.
        Ramp preRamp = record.preRamp;
        Ramp postRamp = record.postRamp;
        const bool switched = record.switchNs != SourceTap::kNoTime && record.switchNs <= mediaNowNs;
        Ramp &inForce = switched ? postRamp : preRamp;
        float gain = record.currentGain;
        if (gain == inForce.target && inForce.target > 0.0f) {
            gain = 0.0f;
            inForce.step = stepTenMs;
        }

        SourceTap &tap = *binding.tap;
        tap.gain.store(gain, std::memory_order_relaxed);
        tap.previousGain.store(gain, std::memory_order_relaxed);
        tap.stopWhenSilent.store(record.stopWhenSilent, std::memory_order_relaxed);
        tap.silenced.store(false, std::memory_order_relaxed);
        tap.trim.store(record.trim, std::memory_order_relaxed);
        tap.startNs.store(record.startNs, std::memory_order_relaxed);
        tap.preRamp.store(preRamp, std::memory_order_relaxed);
        tap.postRamp.store(postRamp, std::memory_order_relaxed);
        tap.switchNs.store(record.switchNs, std::memory_order_release);
        tap.active.store(true, std::memory_order_release);
    }
    if (!records.empty())
        m_decodePool->wake();
}

// --- reopening -----------------------------------------------------------------------

bool Engine::reopenDeviceWithBuses(DeviceNode &node, const std::vector<int> &buses)
{
    rt::assertNotInRtSection("Engine::reopenDeviceWithBuses");
    bool gateWasOpen = false;
    if (node.kind == DeviceNode::VirtualEndpoint) {
        gateWasOpen = node.gateOpen.load(std::memory_order_seq_cst);
        closeEndpointGateAndDrain(node, false);
    }
    shutDownDevice(node);
    if (buses.empty())
        return false;

    node.buses = buses;
    std::set<std::pair<int, std::size_t>> claimed;
    for (std::size_t i = 0; i < buses.size(); ++i) {
        const int bus = buses[i];
        BusNode *busNode = busNodeFor(bus);
        if (!busNode)
            continue;
        auto &routes = busNode->routes;
        bool placed = false;
        for (std::size_t r = 0; r < routes.size() && !placed; ++r) {
            if (routes[r].device == node.index && !claimed.count({bus, r})) {
                routes[r].slot = static_cast<int>(i);
                claimed.insert({bus, r});
                placed = true;
            }
        }
        if (placed)
            continue;
        if (routes.size() == 1 && !claimed.count({bus, 0})) {
            routes[0].device = node.index;
            routes[0].slot = static_cast<int>(i);
            claimed.insert({bus, 0});
            continue;
        }
        routes.push_back(BusRoute{node.index, static_cast<int>(i), 0, node.outputLeadNs});
        claimed.insert({bus, routes.size() - 1});
    }

    bool ok = openDevice(node);
    if (ok && node.backend && !node.backend->start()) {
        logging::logf(logging::Level::Warning, kTag, "audio device %s could not be started: %s",
                      node.displayId().c_str(), node.backend->lastError().c_str());
        ok = false;
    }
    if (!ok) {
        if (node.backend) {
            node.backend->stop();
            node.backend->close();
        }
        node.open = false;
        node.ratioPpb.store(kUnity, std::memory_order_relaxed);
        setStatus(node, DeviceNode::kClosed);
        node.mixer.reset();
        for (int bus : buses) {
            BusNode *busNode = busNodeFor(bus);
            if (!busNode)
                continue;
            if (busNode->routes.empty()) {
                homeBusToSilent(bus, 0);
                continue;
            }
            std::int64_t leadNs = 0;
            for (const BusRoute &route : busNode->routes) {
                if (route.device == node.index) {
                    leadNs = route.leadNs;
                    break;
                }
            }
            std::erase_if(busNode->routes, [&](const BusRoute &route) { return route.device == node.index; });
            if (busNode->routes.empty())
                homeBusToSilent(bus, leadNs);
        }
        node.buses.clear();
        refreshSilentBusFlag();
        return false;
    }
    if (node.mixer && gateWasOpen)
        node.gateOpen.store(true, std::memory_order_seq_cst);
    refreshSilentBusFlag();
    return true;
}

bool Engine::addBusRoutesToNode(DeviceNode &node, int bus, const std::vector<int> &pairs)
{
    if (pairs.empty())
        return true;
    BusNode *busNode = busNodeFor(bus);
    if (!busNode)
        return false;
    std::vector<int> buses = node.buses;
    for (int pair : pairs) {
        buses.push_back(bus);
        busNode->routes.push_back(BusRoute{node.index, -1, pair, node.outputLeadNs});
    }
    std::vector<DetachedBinding> detached = detachBindingsOfBuses(buses, node.index);
    detachExternalTapsOfBuses(buses, node.index);
    const bool ok = reopenDeviceWithBuses(node, buses);
    refreshPrimaryDevice();
    reattachBindings(detached);
    reattachExternalTapsOfBuses(buses);
    return ok;
}

// --- the clock reference ---------------------------------------------------------------

void Engine::refreshPrimaryDevice()
{
    const int current = m_primaryIndex.load(std::memory_order_acquire);
    int count = m_configuredDeviceCount.load(std::memory_order_acquire);
    if (count < 0)
        count = static_cast<int>(m_deviceNodes.size());
    count = std::min(count, static_cast<int>(m_deviceNodes.size()));
    if (current >= 0 && current < count && m_deviceNodes[static_cast<std::size_t>(current)]->open)
        return;

    int choice = -1;
    for (int i = 0; i < count && choice < 0; ++i) {
        const DeviceNode &node = *m_deviceNodes[static_cast<std::size_t>(i)];
        if (node.open && node.backend && m_clock->acceptsAsReference(node.endpointId))
            choice = i;
    }
    if (choice < 0) {
        const DeviceNode *silent = silentNode();
        if (silent && silent->open)
            choice = m_silentIndex;
    }
    if (choice != current && choice >= 0) {
        const DeviceNode &node = *m_deviceNodes[static_cast<std::size_t>(choice)];
        m_clock->reseatReference(choice == m_silentIndex ? clk::ReferenceSource::SteadyClock
                                                         : clk::ReferenceSource::Device,
                                 node.sampleRate.load(std::memory_order_relaxed));
    }
    m_primaryIndex.store(choice, std::memory_order_release);
}

bool Engine::applyClockReferencePolicy(const clk::ReferencePolicy &policy)
{
    m_clock->setReferencePolicy(policy);
    const int current = m_primaryIndex.load(std::memory_order_acquire);
    const DeviceNode *node = nodeAt(current);
    if (node && current != m_silentIndex && node->open && node->backend
        && m_clock->acceptsAsReference(node->endpointId))
        return true;
    if (current != m_silentIndex)
        m_primaryIndex.store(-1, std::memory_order_release);
    refreshPrimaryDevice();
    return true;
}

void Engine::setClockReferencePolicy(const clk::ReferencePolicy &policy)
{
    if (!isRunning()) {
        m_clock->setReferencePolicy(policy);
        return;
    }
    runOnControl([this, policy] { return applyClockReferencePolicy(policy); });
}

std::string Engine::clockReferenceDeviceId() const
{
    const int current = m_primaryIndex.load(std::memory_order_acquire);
    const DeviceNode *node = nodeAt(current);
    if (!node || current == m_silentIndex)
        return {};
    if (ownsTables())
        return node->endpointId;
    const std::shared_ptr<const std::vector<NodeIdentity>> directory = nodeDirectory();
    if (!directory || current >= static_cast<int>(directory->size()))
        return {};
    return (*directory)[static_cast<std::size_t>(current)].endpointId;
}

bool Engine::clockReferenceDeviceIs(std::string_view id) const
{
    const std::string reference = clockReferenceDeviceId();
    return !reference.empty() && reference == id;
}

} // namespace audioengine
