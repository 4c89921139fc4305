#include "engine/audioengine/Engine.h"

#include "engine/audioengine/BusMixer.h"
#include "engine/audioengine/BusNode.h"
#include "engine/audioengine/DeviceNode.h"
#include "engine/audioengine/ExternalNode.h"
#include "engine/audioengine/ExternalSource.h"
#include "engine/audioengine/SourceTap.h"
#include "engine/clk/ClockService.h"
#include "engine/clk/TimeMap.h"
#include "engine/logging/Log.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace audioengine {

namespace {
constexpr const char *kTag = "audio";
constexpr double kOpenFadeMs = 10.0;

bool contains(const std::vector<int> &list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The route of the binding's bus that a live tap reads on: the one with the
// binding's device and pair, else the bus's only route, which the binding
// then follows.
const Engine::BusRoute *routeForExternal(const Engine::BusNode &bus, Engine::TapBinding &binding)
{
    for (const Engine::BusRoute &route : bus.routes) {
        if (route.device == binding.device && route.pair == binding.pair)
            return &route;
    }
    if (bus.routes.size() != 1)
        return nullptr;
    const Engine::BusRoute &only = bus.routes.front();
    binding.device = only.device;
    binding.pair = only.pair;
    return &only;
}
} // namespace

// --- public operations ----------------------------------------------------------

Engine::ExternalSource Engine::registerExternalSource(std::string_view id, const std::vector<std::string> &busIds,
                                                      int channels, float gain, int ringMs)
{
    ExternalSource result;
    if (!isRunning())
        return result;
    const std::string key(id);
    runOnControl([&] {
        result = registerOnControl(key, busIds, channels, gain, ringMs);
        return result.ring != nullptr;
    });
    return result;
}

void Engine::unregisterExternalSource(std::string_view id)
{
    if (!isRunning())
        return;
    const std::string key(id);
    runOnControl([&] {
        releaseExternalSourceById(key);
        return true;
    });
}

void Engine::playExternal(std::string_view id, double fadeMs, std::int64_t atNs)
{
    if (!isRunning())
        return;
    const double fade = fadeMs < 0.0 ? kOpenFadeMs : fadeMs;
    postToControl([this, key = std::string(id), fade, atNs] {
        for (auto &node : m_externalNodes) {
            if (node->id == key)
                applyExternalGate(*node, 1.0f, fade, atNs);
        }
    });
}

void Engine::stopExternal(std::string_view id, double fadeMs, std::int64_t atNs)
{
    if (!isRunning())
        return;
    const double fade = std::max(fadeMs, 0.0);
    postToControl([this, key = std::string(id), fade, atNs] {
        for (auto &node : m_externalNodes) {
            if (node->id == key)
                applyExternalGate(*node, 0.0f, fade, atNs);
        }
    });
}

// --- registration -----------------------------------------------------------------

Engine::ExternalSource Engine::registerOnControl(const std::string &id, const std::vector<std::string> &busIds,
                                                 int channels, float gain, int ringMs)
{
    retireExternalSourceById(id);

    const int ringChannels = channels >= 2 ? 2 : 1;
    std::vector<int> buses;
    for (const std::string &busId : busIds) {
        const int bus = busId.empty() ? -1 : busIndexOf(busId);
        if (bus >= 0 && !contains(buses, bus))
            buses.push_back(bus);
    }
    if (buses.empty()) {
        logging::logf(logging::Level::Warning, kTag, "live source %s names no known bus", id.c_str());
        return {};
    }

    int rate = kSilentSampleRate;
    const auto &firstRoutes = m_buses[static_cast<std::size_t>(buses.front())].routes;
    if (!firstRoutes.empty()) {
        if (const DeviceNode *device = nodeAt(firstRoutes.front().device))
            rate = device->sampleRate.load(std::memory_order_relaxed);
    }
    const int frames = externalRingFrames(rate, ringMs);

    auto node = std::make_unique<ExternalNode>();
    node->id = id;
    node->sampleRate = rate;
    node->channels = ringChannels;
    node->trim = std::max(gain, 0.0f);

    bool refused = false;
    for (int bus : buses) {
        const std::size_t routeCount = m_buses[static_cast<std::size_t>(bus)].routes.size();
        for (std::size_t r = 0; r < routeCount && !refused; ++r) {
            const BusRoute &route = m_buses[static_cast<std::size_t>(bus)].routes[r];
            node->rings.push_back(std::make_unique<rt::SpscRing>(ringChannels, static_cast<std::uint64_t>(frames)));
            TapBinding binding;
            binding.bus = bus;
            binding.pair = route.pair;
            binding.device = route.device;
            node->bindings.push_back(std::move(binding));

            const DeviceNode *device = nodeAt(route.device);
            if (!device || !device->mixer || route.slot < 0) {
                refused = true;
                break;
            }
            // A tap reading rings written for another rate would play at the
            // wrong speed: it stays off, and the application is told.
            if (!externalRateFits(*node, route.device))
                continue;
            if (!openExternalBinding(*node, node->bindings.size() - 1, 0.0f, node->trim))
                refused = true;
        }
        if (refused)
            break;
    }
    if (refused || node->rings.empty()) {
        // The rings were never handed out: they go with the node.
        for (TapBinding &binding : node->bindings)
            closeExternalBinding(binding);
        logging::logf(logging::Level::Warning, kTag, "live source %s could not be placed on its buses", id.c_str());
        return {};
    }

    ExternalSource result;
    result.ring = node->rings.front().get();
    for (const auto &ring : node->rings)
        result.rings.push_back(ring.get());
    result.sampleRate = node->sampleRate;
    result.channels = node->channels;
    m_externalNodes.push_back(std::move(node));
    return result;
}

int Engine::externalRingFrames(int sampleRate, int ringMs) const
{
    const std::int64_t ms = ringMs > 0 ? ringMs : std::max(1, m_options.externalRingMs);
    const std::int64_t rate = sampleRate > 0 ? sampleRate : kSilentSampleRate;
    const std::int64_t product = ms * rate;
    if (product < 1000)
        return 1;
    return static_cast<int>(std::min<std::int64_t>(product / 1000, 1 << 30));
}

bool Engine::externalRateFits(const ExternalNode &node, int device)
{
    const DeviceNode *target = nodeAt(device);
    bool fits = false;
    if (target) {
        const int rate = target->sampleRate.load(std::memory_order_relaxed);
        fits = rate < 1 || node.sampleRate < 1 || rate == node.sampleRate;
    } else {
        fits = node.sampleRate < 1 || node.sampleRate == kSilentSampleRate;
    }
    if (!fits)
        raiseEvent(EngineEvent::Kind::ExternalRateChanged, kInvalidSource, device, node.id);
    return fits;
}

// --- release ---------------------------------------------------------------------

void Engine::releaseExternalNode(ExternalNode &node)
{
    for (TapBinding &binding : node.bindings)
        closeExternalBinding(binding);
    node.bindings.clear();
    node.rings.clear();
}

bool Engine::releaseExternalSourceById(const std::string &id)
{
    // The caller's producer has stopped, so earlier rings under the id go
    // too.
    std::erase_if(m_retiredExternalNodes, [&](const std::unique_ptr<ExternalNode> &node) { return node->id == id; });
    const auto found = std::find_if(m_externalNodes.begin(), m_externalNodes.end(),
                                    [&](const std::unique_ptr<ExternalNode> &node) { return node->id == id; });
    if (found == m_externalNodes.end())
        return false;
    releaseExternalNode(**found);
    m_externalNodes.erase(found);
    return true;
}

void Engine::retireAllExternalNodes()
{
    // Their producers may still be writing, and no call told them to stop:
    // the taps go, the rings stay until the id is unregistered or the engine
    // is destroyed.
    for (auto &node : m_externalNodes) {
        for (TapBinding &binding : node->bindings)
            closeExternalBinding(binding);
        node->bindings.clear();
        m_retiredExternalNodes.push_back(std::move(node));
    }
    m_externalNodes.clear();
}

void Engine::retireExternalSourceById(const std::string &id)
{
    const auto found = std::find_if(m_externalNodes.begin(), m_externalNodes.end(),
                                    [&](const std::unique_ptr<ExternalNode> &node) { return node->id == id; });
    if (found == m_externalNodes.end())
        return;
    // No tap reads the rings any more, but the producer that had them may
    // not have heard of the new registration yet.
    for (TapBinding &binding : (*found)->bindings)
        closeExternalBinding(binding);
    m_retiredExternalNodes.push_back(std::move(*found));
    m_externalNodes.erase(found);
}

// --- taps --------------------------------------------------------------------------

bool Engine::openExternalBinding(ExternalNode &node, std::size_t ring, float level, float trim)
{
    if (ring >= node.bindings.size() || ring >= node.rings.size())
        return false;
    TapBinding &binding = node.bindings[ring];
    const BusNode *bus = busNodeFor(binding.bus);
    if (!bus)
        return false;
    const BusRoute *route = routeForExternal(*bus, binding);
    if (!route || route->slot < 0 || route->device < 0)
        return false;
    DeviceNode *device = nodeAt(route->device);
    if (!device || !device->mixer)
        return false;
    SourceTap *tap = device->mixer->addExternalTap(route->slot, *node.rings[ring]);
    if (!tap)
        return false;
    binding.tap = tap;
    tap->gain.store(level, std::memory_order_relaxed);
    tap->previousGain.store(level, std::memory_order_relaxed);
    tap->stopWhenSilent.store(false, std::memory_order_relaxed);
    tap->silenced.store(false, std::memory_order_relaxed);
    tap->startNs.store(SourceTap::kNoTime, std::memory_order_relaxed);
    tap->preRamp.store(Ramp{level, 1.0f}, std::memory_order_relaxed);
    tap->switchNs.store(SourceTap::kNoTime, std::memory_order_release);
    tap->trim.store(trim, std::memory_order_relaxed);
    tap->active.store(true, std::memory_order_release);
    return true;
}

void Engine::closeExternalBinding(TapBinding &binding)
{
    if (!binding.tap)
        return;
    if (DeviceNode *device = nodeAt(binding.device); device && device->mixer)
        device->mixer->removeTap(binding.tap);
    binding.tap = nullptr;
}

void Engine::detachExternalTapsOfBuses(const std::vector<int> &buses, int device)
{
    for (auto &external : m_externalNodes) {
        for (TapBinding &binding : external->bindings) {
            if (binding.tap && contains(buses, binding.bus) && mustDetachForReopen(binding, device))
                closeExternalBinding(binding);
        }
    }
}

void Engine::reattachExternalTapsOfBuses(const std::vector<int> &buses)
{
    for (auto &external : m_externalNodes) {
        ExternalNode &node = *external;
        for (std::size_t i = 0; i < node.bindings.size(); ++i) {
            TapBinding &binding = node.bindings[i];
            if (binding.tap || !contains(buses, binding.bus))
                continue;
            const BusNode *bus = busNodeFor(binding.bus);
            if (!bus || !routeForExternal(*bus, binding))
                continue;
            if (!externalRateFits(node, binding.device))
                continue;
            foldExternalGate(node);
            if (openExternalBinding(node, i, node.level, node.trim))
                rearmExternalPending(node, binding);
        }
    }
}

// --- the gate ------------------------------------------------------------------------

std::int64_t Engine::blockPositionNs() const
{
    clk::AudioAnchor anchor;
    while (!m_clock->tryReadAudioAnchor(anchor))
        std::this_thread::yield();
    return clk::audioPositionNs(anchor.anchorMediaNs, anchor.anchorFrames, anchor.sampleRate,
                                m_clock->framesRenderedNow());
}

float Engine::externalFadeStep(int device, double fadeMs) const
{
    const DeviceNode *node = nodeAt(device);
    const int rate = node ? node->sampleRate.load(std::memory_order_relaxed) : kSilentSampleRate;
    if (fadeMs <= 0.0 || rate <= 0)
        return 1.0f;
    const double frames = fadeMs * 0.001 * rate;
    return frames < 1.0 ? 1.0f : static_cast<float>(1.0 / frames);
}

void Engine::foldExternalGate(ExternalNode &node)
{
    if (node.pendingAtNs == kNoSchedule || blockPositionNs() < node.pendingAtNs)
        return;
    node.level = node.pendingLevel;
    node.pendingAtNs = kNoSchedule;
}

namespace {
// Replaces a tap's scheduled change. A change already reached becomes the
// ramp in force first, so that replacing it does not undo it. The switch
// time is cleared while the new ramp is written, so the mixer never pairs
// the new ramp with the old time.
void scheduleTapChange(SourceTap &tap, Ramp ramp, std::int64_t atNs, std::int64_t positionNs)
{
    const std::int64_t switchNs = tap.switchNs.load(std::memory_order_acquire);
    if (switchNs != SourceTap::kNoTime && switchNs <= positionNs)
        tap.preRamp.store(tap.postRamp.load(std::memory_order_relaxed), std::memory_order_relaxed);
    tap.switchNs.store(SourceTap::kNoTime, std::memory_order_release);
    tap.postRamp.store(ramp, std::memory_order_relaxed);
    tap.switchNs.store(atNs, std::memory_order_release);
}
} // namespace

void Engine::applyExternalGate(ExternalNode &node, float level, double fadeMs, std::int64_t atNs)
{
    const std::int64_t positionNs = blockPositionNs();
    if (atNs != kNoSchedule && atNs < positionNs)
        m_lateScheduled.fetch_add(1, std::memory_order_relaxed);
    foldExternalGate(node);
    if (atNs == kNoSchedule) {
        node.level = level;
    } else {
        node.pendingLevel = level;
        node.pendingFadeMs = fadeMs;
    }
    node.pendingAtNs = atNs;

    for (TapBinding &binding : node.bindings) {
        if (!binding.tap)
            continue;
        SourceTap &tap = *binding.tap;
        const Ramp ramp{level, externalFadeStep(binding.device, fadeMs)};
        if (atNs == kNoSchedule) {
            tap.preRamp.store(ramp, std::memory_order_relaxed);
            tap.switchNs.store(SourceTap::kNoTime, std::memory_order_release);
        } else {
            scheduleTapChange(tap, ramp, atNs, positionNs);
        }
    }
}

void Engine::rearmExternalPending(const ExternalNode &node, TapBinding &binding)
{
    if (node.pendingAtNs == kNoSchedule || !binding.tap)
        return;
    const Ramp ramp{node.pendingLevel, externalFadeStep(binding.device, node.pendingFadeMs)};
    scheduleTapChange(*binding.tap, ramp, node.pendingAtNs, blockPositionNs());
}

} // namespace audioengine
