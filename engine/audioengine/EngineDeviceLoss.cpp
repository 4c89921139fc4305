#include "engine/audioengine/Engine.h"

#include "engine/audioengine/AudioEndpoints.h"
#include "engine/audioengine/BusNode.h"
#include "engine/audioengine/DetachedBinding.h"
#include "engine/audioengine/DeviceNode.h"
#include "engine/logging/Log.h"
#include "engine/rt/RtGuard.h"

#include <algorithm>
#include <string>
#include <vector>

namespace audioengine {

namespace {
constexpr const char *kTag = "audio";

bool contains(const std::vector<int> &list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool listed(const std::vector<AudioEndpoint> &endpoints, const std::string &id)
{
    return std::any_of(endpoints.begin(), endpoints.end(),
                       [&](const AudioEndpoint &endpoint) { return endpoint.id == id; });
}

std::vector<int> distinct(const std::vector<int> &list)
{
    std::vector<int> result;
    for (int value : list) {
        if (!contains(result, value))
            result.push_back(value);
    }
    return result;
}
} // namespace

bool Engine::deviceIsPresent(const DeviceNode &node, const std::vector<AudioEndpoint> &endpoints) const
{
    if (node.kindInEffect == DeviceNode::VirtualEndpoint)
        return true;
    if (node.open)
        return listed(endpoints, node.endpointId);
    if (node.id.empty())
        return !endpoints.empty();
    return listed(endpoints, node.id);
}

void Engine::reconcileDevices()
{
    rt::assertNotInRtSection("Engine::reconcileDevices");
    if (!m_running.load(std::memory_order_acquire) || m_stopping.load(std::memory_order_acquire))
        return;
    if (m_buses.empty() || m_busCount.load(std::memory_order_acquire) <= 0)
        return;
    const std::vector<AudioEndpoint> endpoints = m_endpoints ? m_endpoints->endpoints() : std::vector<AudioEndpoint>{};
    int count = m_configuredDeviceCount.load(std::memory_order_acquire);
    if (count < 0)
        count = static_cast<int>(m_deviceNodes.size());
    count = std::min(count, static_cast<int>(m_deviceNodes.size()));

    std::vector<int> lost;
    for (int i = 0; i < count; ++i) {
        const DeviceNode &node = *m_deviceNodes[static_cast<std::size_t>(i)];
        if (i == m_silentIndex || !node.open)
            continue;
        if (!deviceIsPresent(node, endpoints) || (node.backend && node.backend->deviceLost()))
            lost.push_back(i);
    }
    for (int index : lost)
        handleLostDevice(*m_deviceNodes[static_cast<std::size_t>(index)], endpoints);

    for (int i = 0; i < count; ++i) {
        DeviceNode &node = *m_deviceNodes[static_cast<std::size_t>(i)];
        if (i == m_silentIndex || node.open || node.kindInEffect == DeviceNode::VirtualEndpoint)
            continue;
        if (deviceIsPresent(node, endpoints))
            returnBusesToDevice(node);
    }

    refreshSilentBusFlag();
    refreshPrimaryDevice();
}

void Engine::handleLostDevice(DeviceNode &node, const std::vector<AudioEndpoint> &endpoints)
{
    const std::vector<int> buses = node.buses;
    const std::string text = node.displayId();
    logging::logf(logging::Level::Warning, kTag, "audio device %s was lost", text.c_str());

    // Every tap of these buses comes off, wherever it plays, and goes back
    // once the buses have their new routes, at the position it had.
    std::vector<DetachedBinding> detached = detachBindingsOfBuses(buses, -1);
    detachExternalTapsOfBuses(buses, -1);

    shutDownDevice(node);
    unrouteBusesOf(node.index);
    raiseEvent(EngineEvent::Kind::DeviceLost, kInvalidSource, node.index, text);

    // A bus the device carried on two pairs still moves, and reports, once.
    const std::vector<int> moving = distinct(buses);
    for (int bus : moving) {
        const int landed = placeBusOnFallback(bus, node.fallbackId, endpoints);
        if (landed >= 0)
            raiseEvent(EngineEvent::Kind::BusFallback, kInvalidSource, landed, text);
    }

    reattachBindings(detached);
    reattachExternalTapsOfBuses(buses);
    // A bus that kept another route gets its sources onto the fallback too:
    // a tap only finds its way back by itself when its bus has one route.
    for (int bus : moving)
        reconcileBusBindings(bus);
}

int Engine::placeBusOnFallback(int bus, std::string_view fallbackId, const std::vector<AudioEndpoint> &endpoints)
{
    std::string id(fallbackId);
    const int tries = static_cast<int>(m_deviceNodes.size());
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (id.empty())
            return -1;
        const int index = configuredDeviceIndexFor(id);
        DeviceNode *candidate = nodeAt(index);
        BusNode *busNode = busNodeFor(bus);
        if (!candidate || !busNode)
            return -1;
        if (!deviceIsPresent(*candidate, endpoints)) {
            id = candidate->fallbackId;
            continue;
        }

        auto &routes = busNode->routes;
        const bool routedThere = std::any_of(routes.begin(), routes.end(),
                                             [&](const BusRoute &route) { return route.device == index; });
        // Already playing there: reopening would only interrupt the device.
        if (candidate->open && routedThere && contains(candidate->buses, bus))
            return index;

        std::vector<int> list = candidate->buses;
        if (!contains(list, bus))
            list.push_back(bus);
        bool moved = false;
        for (BusRoute &route : routes) {
            if (route.device == m_silentIndex) {
                route.device = index;
                moved = true;
            }
        }
        if (!moved && !routedThere)
            routes.push_back(BusRoute{index, -1, 0, candidate->outputLeadNs});

        const bool wasOpen = candidate->open;
        const std::vector<int> carried = candidate->buses;
        std::vector<DetachedBinding> detached = detachBindingsOfBuses(carried, -1);
        detachExternalTapsOfBuses(carried, -1);
        const bool ok = reopenDeviceWithBuses(*candidate, list);
        reattachBindings(detached);
        reattachExternalTapsOfBuses(carried);
        if (ok)
            return index;

        if (wasOpen)
            raiseEvent(EngineEvent::Kind::DeviceLost, kInvalidSource, index, candidate->displayId());
        id = candidate->fallbackId;
    }
    return -1;
}

void Engine::returnBusesToDevice(DeviceNode &node)
{
    std::vector<int> returning;
    for (const auto &[pair, busIds] : node.channelMap) {
        for (const std::string &busId : busIds) {
            if (busId.empty())
                continue;
            const int bus = busIndexOf(busId);
            BusNode *busNode = busNodeFor(bus);
            if (!busNode || contains(returning, bus))
                continue;
            auto silent = std::find_if(busNode->routes.begin(), busNode->routes.end(),
                                       [&](const BusRoute &route) { return route.device == m_silentIndex; });
            if (silent == busNode->routes.end())
                continue;
            const int oldPair = silent->pair;
            silent->pair = pair;
            retargetBindingPair(bus, m_silentIndex, oldPair, pair);
            returning.push_back(bus);
        }
    }
    if (returning.empty())
        return;

    std::vector<DetachedBinding> detached = detachBindingsOfBuses(returning, -1);
    detachExternalTapsOfBuses(returning, -1);
    const bool ok = reopenDeviceWithBuses(node, returning);
    reattachBindings(detached);
    reattachExternalTapsOfBuses(returning);
    if (ok) {
        logging::logf(logging::Level::Info, kTag, "audio device %s is back", node.displayId().c_str());
        raiseEvent(EngineEvent::Kind::BusFallback, kInvalidSource, node.index, node.displayId());
    }
}

} // namespace audioengine
