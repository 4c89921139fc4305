#include "engine/audioengine/Engine.h"

#include "engine/audioengine/BusMixer.h"
#include "engine/audioengine/BusNode.h"
#include "engine/audioengine/DetachedBinding.h"
#include "engine/audioengine/DeviceNode.h"
#include "engine/audioengine/EndpointSpanStats.h"
#include "engine/audioengine/PlayheadMap.h"
#include "engine/audioengine/SourceFeeder.h"
#include "engine/audioengine/SourceSlot.h"
#include "engine/audioengine/SourceTap.h"
#include "engine/clk/ClockService.h"
#include "engine/clk/WallClock.h"
#include "engine/clk/WideMath.h"
#include "engine/rt/RtGuard.h"
#include "engine/workpool/DecodePool.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace audioengine {

namespace {
constexpr std::int64_t kUnity = 1'000'000'000;
constexpr std::int64_t kUnknownBlockTime = std::numeric_limits<std::int64_t>::max();

bool contains(const std::vector<int> &list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}
} // namespace

int Engine::endpointNodeFor(std::string_view id) const
{
    if (id.empty())
        return -1;
    const int count =
        std::min(m_configuredDeviceCount.load(std::memory_order_acquire), static_cast<int>(m_deviceNodes.size()));
    for (int i = 0; i < count; ++i) {
        const DeviceNode &node = *m_deviceNodes[static_cast<std::size_t>(i)];
        if (node.kind == DeviceNode::VirtualEndpoint && node.id == id)
            return i;
    }
    return -1;
}

// --- the output leg's side ------------------------------------------------------------
//
// A leg brackets every render with rendersBegun and rendersEnded and looks at
// the gate in between; the control thread closes the gate, then waits for the
// two counters to agree before it touches the node. Each side stores its own
// word and then loads the other's, which only sequential consistency orders.
// Nothing of the node but the counters is read before the gate is seen open,
// since the control thread may be rebuilding it.

bool Engine::renderEndpoint(EndpointHandle handle, clk::MediaSpan span, float *out, int frames)
{
    if (handle.index < 0 || frames < 1 || !out)
        return false;
    DeviceNode *node = nodeAt(handle.index);
    if (!node)
        return false;
    node->rendersBegun.fetch_add(1, std::memory_order_seq_cst);
    if (!node->gateOpen.load(std::memory_order_seq_cst)
        || node->gateClosures.load(std::memory_order_seq_cst) != handle.generation
        || node->kindInEffect != DeviceNode::VirtualEndpoint || !node->mixer) {
        node->rendersEnded.fetch_add(1, std::memory_order_seq_cst);
        return false;
    }

    if (node->hasLastSpan.load(std::memory_order_relaxed)
        && span.startNs != node->lastSpanEndNs.load(std::memory_order_relaxed))
        node->discontinuities.fetch_add(1, std::memory_order_relaxed);
    node->lastSpanEndNs.store(span.endNs, std::memory_order_relaxed);
    node->hasLastSpan.store(true, std::memory_order_relaxed);
    node->lastBlockFrames.store(frames, std::memory_order_relaxed);
    node->spans.fetch_add(1, std::memory_order_relaxed);

    renderEndpointChunks(*node, out, frames);

    node->framesPulled.fetch_add(frames, std::memory_order_relaxed);
    node->rendersEnded.fetch_add(1, std::memory_order_seq_cst);
    return true;
}

int Engine::endpointChannels(EndpointHandle handle)
{
    if (handle.index < 0)
        return 0;
    DeviceNode *node = nodeAt(handle.index);
    if (!node)
        return 0;
    node->rendersBegun.fetch_add(1, std::memory_order_seq_cst);
    int channels = 0;
    if (node->gateOpen.load(std::memory_order_seq_cst)
        && node->gateClosures.load(std::memory_order_seq_cst) == handle.generation
        && node->kindInEffect == DeviceNode::VirtualEndpoint && node->mixer)
        channels = node->mixer->channels();
    node->rendersEnded.fetch_add(1, std::memory_order_seq_cst);
    return channels;
}

Engine::EndpointSpanStats Engine::endpointSpanStats(EndpointHandle handle) const
{
    EndpointSpanStats stats;
    const DeviceNode *node = nodeAt(handle.index);
    if (!node || handle.index >= m_silentIndex
        || node->gateClosures.load(std::memory_order_acquire) != handle.generation)
        return stats;
    // The node's kind is not read here: it may be changing on the control
    // thread. A current generation is only ever issued to an endpoint.
    stats.spans = node->spans.load(std::memory_order_relaxed);
    stats.discontinuities = node->discontinuities.load(std::memory_order_relaxed);
    stats.lastSpanEndNs = node->lastSpanEndNs.load(std::memory_order_relaxed);
    return stats;
}

void Engine::renderEndpointChunks(DeviceNode &node, float *out, int frames)
{
    rt::RtGuard guard;
    const std::int64_t now = m_wallClock->nowNs();
    node.noteCallback(now);

    refreshNodeAnchor(node);
    // The whole pull follows from one reading of the clock: chunk k starts
    // where chunk k - 1 ended, at the endpoint's own rate.
    std::int64_t pullStartNs = kUnknownBlockTime;
    if (node.anchorValid) {
        pullStartNs = clk::audioPositionNs(node.anchorMediaNs, node.anchorFrames, node.anchorRate,
                                           m_clock->framesRenderedNow());
        pullStartNs = clk::wide::addSat(pullStartNs, node.leadNs.load(std::memory_order_relaxed));
    }

    const int rate = node.sampleRate.load(std::memory_order_relaxed);
    const int channels = node.mixer->channels();
    const int chunk = std::max(1, node.maxFrames);
    for (int done = 0; done < frames;) {
        const int piece = std::min(chunk, frames - done);
        std::int64_t chunkStartNs = pullStartNs;
        if (pullStartNs != kUnknownBlockTime && rate > 0)
            chunkStartNs = clk::wide::addSat(pullStartNs, clk::wide::mulDiv(done, kUnity, rate));
        node.mixer->process(out + static_cast<std::size_t>(done) * static_cast<std::size_t>(channels), piece,
                            chunkStartNs);
        done += piece;
    }
}

// --- the output side's host operations ---------------------------------------------

AudioEndpointRef Engine::createAudioEndpoint(std::string_view id, int channels, int sampleRate)
{
    AudioEndpointRef result;
    if (id.empty() || !isRunning())
        return result;
    const std::string key(id);
    runOnControl([&] {
        int index = endpointNodeFor(key);
        if (index < 0)
            index = claimSpareNodeSlot(key, true);
        DeviceNode *node = nodeAt(index);
        if (!node)
            return false;
        // Written only when they change: a leg of an earlier opening may be
        // looking at the node.
        if (node->kind != DeviceNode::VirtualEndpoint)
            node->kind = DeviceNode::VirtualEndpoint;
        if (node->kindInEffect != DeviceNode::VirtualEndpoint)
            node->kindInEffect = DeviceNode::VirtualEndpoint;
        if (!node->open) {
            node->channelCount = endpointMixerChannels(*node, channels >= 3 ? channels : 2);
            node->configuredSampleRate = sampleRate > 0 ? sampleRate : kSilentSampleRate;
            node->sampleRate.store(node->configuredSampleRate, std::memory_order_relaxed);
        }
        node->framesPulled.store(0, std::memory_order_relaxed);
        node->hasLastSpan.store(false, std::memory_order_relaxed);
        node->lastSpanEndNs.store(0, std::memory_order_relaxed);
        node->spans.store(0, std::memory_order_relaxed);
        node->discontinuities.store(0, std::memory_order_relaxed);
        const std::uint32_t generation = node->gateClosures.fetch_add(1, std::memory_order_seq_cst) + 1;

        if (!node->open) {
            node->leadNs.store(node->outputLeadNs, std::memory_order_relaxed);
            if (!buildNodeMixer(*node, std::max(1, static_cast<int>(node->buses.size())), node->channelCount))
                return false;
            node->open = true;
            setStatus(*node, DeviceNode::kRunning);
        }
        if (!node->mixer)
            return false;
        node->gateOpen.store(true, std::memory_order_seq_cst);
        result.handle = EndpointHandle{index, generation};
        result.channels = node->mixer->channels();
        result.sampleRate = node->sampleRate.load(std::memory_order_relaxed);
        return true;
    });
    return result;
}

void Engine::destroyAudioEndpoint(std::string_view id)
{
    if (!isRunning())
        return;
    const std::string key(id);
    runOnControl([&] {
        DeviceNode *node = nodeAt(endpointNodeFor(key));
        if (!node)
            return true;
        closeEndpointGateAndDrain(*node, true);
        const std::vector<int> buses = node->buses;
        std::vector<DetachedBinding> detached = detachBindingsOfBuses(buses, -1);
        detachExternalTapsOfBuses(buses, -1);
        shutDownDevice(*node);
        unrouteBusesOf(node->index);
        reattachBindings(detached);
        reattachExternalTapsOfBuses(buses);
        node->transportAttached = false;
        node->parked.clear();
        return true;
    });
}

void Engine::setEndpointTransportAttached(std::string_view id, bool attached)
{
    if (!isRunning())
        return;
    const std::string key(id);
    runOnControl([&] {
        DeviceNode *node = nodeAt(endpointNodeFor(key));
        if (!node || node->transportAttached == attached)
            return true;
        node->transportAttached = attached;
        if (attached)
            unparkEndpointBuses(*node);
        else
            parkEndpointBuses(*node);
        refreshSilentBusFlag();
        return true;
    });
}

void Engine::unparkEndpointBuses(DeviceNode &node)
{
    std::vector<ParkedRoute> parked;
    parked.swap(node.parked);
    std::vector<int> order;
    for (const ParkedRoute &record : parked) {
        if (!contains(order, record.bus))
            order.push_back(record.bus);
    }
    for (int bus : order) {
        std::vector<int> pairs;
        std::vector<ParkedRoute> records;
        bool exclusive = false;
        for (const ParkedRoute &record : parked) {
            if (record.bus != bus)
                continue;
            pairs.push_back(record.pair);
            records.push_back(record);
            exclusive = exclusive || record.exclusive;
        }
        if (exclusive)
            releaseAllBusRoutes(bus);
        dropSilentRoute(bus);
        if (!addBusRoutesToNode(node, bus, pairs))
            node.parked.insert(node.parked.end(), records.begin(), records.end());
        if (const BusNode *busNode = busNodeFor(bus); busNode && busNode->routes.empty())
            homeBusToSilent(bus, 0);
        reconcileBusBindings(bus);
    }
}

// --- output leads ----------------------------------------------------------------------

void Engine::setOutputLeadNs(std::string_view id, std::int64_t leadNs)
{
    if (!isRunning())
        return;
    const std::string key(id);
    runOnControl([&] {
        int index = configuredDeviceIndexFor(key);
        if (index < 0)
            index = endpointNodeFor(key);
        DeviceNode *node = nodeAt(index);
        if (!node)
            return true;
        node->outputLeadNs = leadNs;
        if (node->kindInEffect != DeviceNode::VirtualEndpoint) {
            for (BusNode &bus : m_buses) {
                for (BusRoute &route : bus.routes) {
                    if (route.device == index)
                        route.leadNs = leadNs;
                }
            }
        }
        if (node->leadNs.load(std::memory_order_relaxed) == leadNs)
            return true;
        node->leadNs.store(leadNs, std::memory_order_relaxed);
        for (auto &slot : m_slots) {
            if (!slot || !slot->isLoaded() || slot->live == 1)
                continue;
            for (TapBinding &binding : slot->bindings) {
                if (binding.device == index && binding.feeder && binding.tap)
                    reseekBinding(binding, leadNs);
            }
        }
        return true;
    });
}

bool Engine::setBusRouteLeadNs(const std::string &busId, const std::string &deviceId, int pair, std::int64_t leadNs)
{
    if (!isRunning())
        return false;
    return runOnControl([&] { return applyBusRouteLead(busId, deviceId, pair, leadNs); });
}

bool Engine::applyBusRouteLead(const std::string &busId, const std::string &deviceId, int pair, std::int64_t leadNs)
{
    const int bus = busIndexOf(busId);
    const int device = configuredDeviceIndexFor(deviceId);
    BusNode *busNode = busNodeFor(bus);
    const DeviceNode *node = nodeAt(device);
    if (!busNode || !node || node->kindInEffect != DeviceNode::Hardware)
        return false;
    const auto route = std::find_if(busNode->routes.begin(), busNode->routes.end(),
                                    [&](const BusRoute &r) { return r.device == device && r.pair == pair; });
    if (route == busNode->routes.end())
        return false;
    if (route->leadNs == leadNs)
        return true;
    route->leadNs = leadNs;
    for (auto &slot : m_slots) {
        if (!slot || !slot->isLoaded() || slot->live == 1)
            continue;
        for (TapBinding &binding : slot->bindings) {
            if (binding.bus == bus && binding.device == device && binding.pair == pair && binding.feeder
                && binding.tap)
                reseekBinding(binding, leadNs);
        }
    }
    return true;
}

void Engine::reseekBinding(TapBinding &binding, std::int64_t leadNs)
{
    if (!binding.tap || !binding.feeder)
        return;
    // The callback must not read the ring while its feeder moves.
    const bool wasSounding = parkTap(binding);

    // What is heard now, with the old lead taken off: the new lead then puts
    // the feeder exactly that far ahead of it, so what leaves the slower path
    // goes on without a jump.
    const std::int64_t tempo = binding.feeder->tempoPercent();
    std::int64_t heardNs = 0;
    if (binding.playheadMap) {
        const PlayheadSample sample =
            binding.playheadMap->resolve(binding.tap->framesConsumed.load(std::memory_order_acquire));
        if (sample.valid && sample.positionNs >= 1)
            heardNs = std::max<std::int64_t>(0, sample.positionNs - binding.leadNs * tempo / 100);
    }

    if (!holdFeeder(binding))
        return;
    binding.leadNs = leadNs;
    binding.feeder->seek(std::max<std::int64_t>(0, heardNs + leadNs * tempo / 100));
    m_decodePool->add(binding.feeder.get(), binding.feeder->config().path);

    // Sounds again once the feeder has refilled the ring.
    if (wasSounding)
        activateWhenFed(binding);
}

} // namespace audioengine
