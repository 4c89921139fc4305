#include "engine/audioengine/Engine.h"

#include "engine/audioengine/BusLevelExchange.h"
#include "engine/audioengine/BusMixer.h"
#include "engine/audioengine/BusNode.h"
#include "engine/audioengine/DeviceNode.h"
#include "engine/audioengine/ExternalNode.h"
#include "engine/audioengine/SourceSlot.h"
#include "engine/audioengine/SourceTap.h"
#include "engine/workpool/DecodePool.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace audioengine {

namespace {

bool contains(const std::vector<int> &list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// How the pairs a bus has on one node become the pairs it should have:
// pairs in both stay, the remaining old ones move onto the remaining new
// ones in order, and what is left over goes or comes.
struct Split
{
    std::vector<std::pair<int, int>> moves;
    std::vector<int> removes;
    std::vector<int> adds;
};

Split splitPairs(std::vector<int> have, std::vector<int> want)
{
    for (auto it = have.begin(); it != have.end();) {
        const auto wanted = std::find(want.begin(), want.end(), *it);
        if (wanted == want.end()) {
            ++it;
            continue;
        }
        want.erase(wanted);
        it = have.erase(it);
    }
    Split split;
    const std::size_t common = std::min(have.size(), want.size());
    for (std::size_t i = 0; i < common; ++i)
        split.moves.emplace_back(have[i], want[i]);
    split.removes.assign(have.begin() + static_cast<std::ptrdiff_t>(common), have.end());
    split.adds.assign(want.begin() + static_cast<std::ptrdiff_t>(common), want.end());
    return split;
}

struct WantedRoute
{
    int device = -1;
    int pair = 0;
    bool parkOnly = false;
};

struct Plan
{
    int device = -1;
    bool parkOnly = false;
    Split live;
    Split parked;
};

bool pairFits(const BusMixer *mixer, int pair)
{
    if (!mixer)
        return true;
    const int channels = mixer->channels();
    return 2LL * pair + 1 < channels || (pair == 0 && channels == 1);
}

float fadeStep(int rate, double seconds)
{
    const double frames = seconds * rate;
    return rate < 1 || frames < 1.0 ? 1.0f : static_cast<float>(1.0 / frames);
}

} // namespace

// --- the public calls ------------------------------------------------------------

bool Engine::setBusRoutes(std::string_view busId, const std::vector<BusRouteSpec> &routes)
{
    std::string id(busId);
    std::vector<BusRouteSpec> wanted = routes;
    return runOnControl([this, id = std::move(id), wanted = std::move(wanted)] {
        if (id.empty())
            return false;
        const int bus = busIndexOf(id);
        return bus >= 0 && applyBusRoutes(bus, wanted);
    });
}

bool Engine::switchBusOutput(std::string_view busId, std::string_view deviceId, int pair)
{
    return setBusRoutes(busId, {BusRouteSpec{std::string(deviceId), pair}});
}

bool Engine::setDeviceChannelMap(std::string_view deviceId, const ChannelMap &map)
{
    std::string id(deviceId);
    ChannelMap copy = map;
    return runOnControl(
        [this, id = std::move(id), copy = std::move(copy)] { return applyDeviceChannelMap(id, copy); });
}

int Engine::addBus(std::string_view id)
{
    if (id.empty())
        return -1;
    std::string copy(id);
    int result = -1;
    runOnControl([this, &result, copy = std::move(copy)] {
        result = applyAddBus(copy);
        return result >= 0;
    });
    return result;
}

int Engine::removeBus(std::string_view id)
{
    if (id.empty())
        return -1;
    std::string copy(id);
    int result = -1;
    runOnControl([this, &result, copy = std::move(copy)] {
        result = applyRemoveBus(copy);
        return result >= 0;
    });
    return result;
}

// --- route changes (control thread) ----------------------------------------------------

void Engine::releaseSpareNodesFrom(int count)
{
    const int claimed = m_configuredDeviceCount.load(std::memory_order_acquire);
    if (count < 0 || claimed <= count)
        return;
    // Nodes claimed for a request that was then refused were never opened
    // and carry nothing; left claimed, a few bad requests would use up
    // every spare node for good.
    m_configuredDeviceCount.store(count, std::memory_order_release);
    for (int i = count; i < claimed && i < static_cast<int>(m_deviceNodes.size()); ++i)
        m_deviceNodes[static_cast<std::size_t>(i)]->resetConfiguration(i);
}

bool Engine::applyBusRoutes(int bus, const std::vector<BusRouteSpec> &specs)
{
    BusNode *busNode = busNodeFor(bus);
    if (!busNode)
        return false;

    const int claimedBefore = m_configuredDeviceCount.load(std::memory_order_acquire);
    std::vector<WantedRoute> wanted;
    for (const BusRouteSpec &spec : specs) {
        bool valid = spec.pair >= 0;
        int device = valid ? configuredDeviceIndexFor(spec.deviceId) : -1;
        if (valid && device < 0)
            device = claimSpareNodeSlot(spec.deviceId, false);
        const DeviceNode *node = nodeAt(device);
        valid = valid && node && pairFits(node->mixer.get(), spec.pair);
        if (!valid) {
            releaseSpareNodesFrom(claimedBefore);
            return false;
        }
        const bool repeated = std::any_of(wanted.begin(), wanted.end(), [&](const WantedRoute &route) {
            return route.device == device && route.pair == spec.pair;
        });
        if (repeated)
            continue;
        const bool parkOnly = node->kindInEffect == DeviceNode::VirtualEndpoint && !node->transportAttached;
        wanted.push_back(WantedRoute{device, spec.pair, parkOnly});
    }

    std::vector<int> touched;
    const auto touch = [&](int device) {
        if (!contains(touched, device))
            touched.push_back(device);
    };
    for (const WantedRoute &route : wanted)
        touch(route.device);
    for (const BusRoute &route : busNode->routes) {
        if (route.device != m_silentIndex)
            touch(route.device);
    }
    for (const auto &node : m_deviceNodes) {
        const bool parkedHere = std::any_of(node->parked.begin(), node->parked.end(),
                                            [&](const ParkedRoute &parked) { return parked.bus == bus; });
        if (parkedHere)
            touch(node->index);
    }

    std::vector<Plan> plans;
    for (int device : touched) {
        Plan plan;
        plan.device = device;
        std::vector<int> have;
        for (const BusRoute &route : busNode->routes) {
            if (route.device == device)
                have.push_back(route.pair);
        }
        std::vector<int> want;
        for (const WantedRoute &route : wanted) {
            if (route.device == device) {
                want.push_back(route.pair);
                plan.parkOnly = route.parkOnly;
            }
        }
        plan.live = splitPairs(have, plan.parkOnly ? std::vector<int>{} : want);
        if (plan.parkOnly) {
            std::vector<int> parkedPairs;
            if (const DeviceNode *node = nodeAt(device)) {
                for (const ParkedRoute &parked : node->parked) {
                    if (parked.bus == bus)
                        parkedPairs.push_back(parked.pair);
                }
            }
            plan.parked = splitPairs(parkedPairs, want);
        }
        plans.push_back(std::move(plan));
    }

    // Routes to an endpoint without an output leg are only remembered.
    for (const Plan &plan : plans) {
        DeviceNode *node = nodeAt(plan.device);
        if (!node)
            continue;
        auto &parked = node->parked;
        if (!plan.parkOnly) {
            std::erase_if(parked, [&](const ParkedRoute &entry) { return entry.bus == bus; });
            continue;
        }
        const bool exclusive = std::all_of(wanted.begin(), wanted.end(),
                                           [&](const WantedRoute &route) { return route.device == plan.device; });
        const auto find = [&](int pair) {
            return std::find_if(parked.begin(), parked.end(),
                                [&](const ParkedRoute &entry) { return entry.bus == bus && entry.pair == pair; });
        };
        for (const auto &[from, to] : plan.parked.moves) {
            if (auto entry = find(from); entry != parked.end())
                *entry = ParkedRoute{bus, to, exclusive};
        }
        for (int pair : plan.parked.removes) {
            if (auto entry = find(pair); entry != parked.end())
                parked.erase(entry);
        }
        for (int pair : plan.parked.adds)
            parked.push_back(ParkedRoute{bus, pair, exclusive});
        for (ParkedRoute &entry : parked) {
            if (entry.bus == bus)
                entry.exclusive = exclusive;
        }
    }

    // Moves and removals change only channel matrices; the devices play on.
    for (const Plan &plan : plans) {
        for (const auto &[from, to] : plan.live.moves)
            moveRoutePair(bus, plan.device, from, to);
    }
    const std::int64_t leadNs = busNode->routes.empty() ? 0 : busNode->routes.front().leadNs;
    for (const Plan &plan : plans) {
        if (!plan.live.removes.empty())
            releaseBusRoutesFromDevice(bus, plan.device, plan.live.removes);
    }
    dropSilentRoute(bus);

    bool result = true;
    for (const Plan &plan : plans) {
        DeviceNode *node = nodeAt(plan.device);
        if (node && !plan.live.adds.empty())
            result = addBusRoutesToNode(*node, bus, plan.live.adds) && result;
    }

    // A failed reopen homes the bus on the silent device even when another
    // device took it.
    const bool elsewhere = std::any_of(busNode->routes.begin(), busNode->routes.end(),
                                       [&](const BusRoute &route) { return route.device != m_silentIndex; });
    if (elsewhere)
        dropSilentRoute(bus);
    if (busNode->routes.empty())
        homeBusToSilent(bus, leadNs);

    reconcileBusBindings(bus);
    refreshSilentBusFlag();
    return result;
}

void Engine::moveRoutePair(int bus, int device, int fromPair, int toPair)
{
    BusNode *busNode = busNodeFor(bus);
    if (!busNode)
        return;
    auto route = std::find_if(busNode->routes.begin(), busNode->routes.end(), [&](const BusRoute &candidate) {
        return candidate.device == device && candidate.pair == fromPair;
    });
    if (route == busNode->routes.end())
        return;
    DeviceNode *node = nodeAt(device);
    if (node && node->mixer && route->slot >= 0 && node->mixer->matrix().assignPair(route->slot, toPair))
        node->mixer->matrix().publish();
    route->pair = toPair;
    retargetBindingPair(bus, device, fromPair, toPair);
}

bool Engine::applyDeviceChannelMap(std::string_view deviceId, const ChannelMap &map)
{
    DeviceNode *node = nodeAt(configuredDeviceIndexFor(deviceId));
    if (!node || !node->mixer)
        return false;
    ChannelMatrix &matrix = node->mixer->matrix();

    struct Assignment
    {
        int bus;
        int slot;
        int oldPair;
        int newPair;
    };
    std::vector<Assignment> assignments;
    std::map<int, int> mentions;
    for (const auto &[pair, busIds] : map) {
        if (pair < 0 || 2LL * pair + 1 >= matrix.channels())
            return false;
        for (const std::string &busId : busIds) {
            const int bus = busId.empty() ? -1 : busIndexOf(busId);
            const BusNode *busNode = busNodeFor(bus);
            if (!busNode)
                return false;
            // The k-th mention of a bus takes its k-th route to this device.
            int wanted = mentions[bus]++;
            const BusRoute *route = nullptr;
            for (const BusRoute &candidate : busNode->routes) {
                if (candidate.device == node->index && wanted-- == 0) {
                    route = &candidate;
                    break;
                }
            }
            if (!route || route->slot < 0)
                return false;
            assignments.push_back(Assignment{bus, route->slot, route->pair, pair});
        }
    }

    std::vector<ChannelPair> saved;
    saved.reserve(assignments.size());
    for (const Assignment &assignment : assignments)
        saved.push_back(matrix.assignment(assignment.slot));
    for (std::size_t i = 0; i < assignments.size(); ++i) {
        if (matrix.assignPair(assignments[i].slot, assignments[i].newPair))
            continue;
        for (std::size_t j = i; j-- > 0;) {
            const ChannelPair &before = saved[j];
            if (before.left < 0 || before.right < 0)
                matrix.unassign(assignments[j].slot);
            else
                matrix.assignChannels(assignments[j].slot, before.left, before.right);
        }
        return false;
    }
    matrix.publish();

    for (const Assignment &assignment : assignments) {
        BusNode *busNode = busNodeFor(assignment.bus);
        for (BusRoute &route : busNode->routes) {
            if (route.device == node->index && route.slot == assignment.slot) {
                route.pair = assignment.newPair;
                break;
            }
        }
        retargetBindingPair(assignment.bus, node->index, assignment.oldPair, assignment.newPair);
    }
    return true;
}

// --- bus slots -------------------------------------------------------------------------

int Engine::applyAddBus(const std::string &id)
{
    if (id.empty())
        return -1;
    int index = -1;
    {
        std::lock_guard lock(m_busTableMutex);
        const int used = std::min(m_busCount.load(std::memory_order_acquire), static_cast<int>(m_buses.size()));
        for (int i = 0; i < used; ++i) {
            if (m_buses[static_cast<std::size_t>(i)].id == id)
                return i;
        }
        for (int i = 0; i < used && index < 0; ++i) {
            if (m_buses[static_cast<std::size_t>(i)].id.empty())
                index = i;
        }
        if (index < 0 && used < static_cast<int>(m_buses.size()))
            index = used;
        if (index < 0)
            return -1;
        BusNode &bus = m_buses[static_cast<std::size_t>(index)];
        bus = BusNode{};
        bus.id = id;
        if (index == used)
            m_busCount.store(index + 1, std::memory_order_release);
    }
    DeviceNode *silent = silentNode();
    if (silent && silent->mixer)
        applyBusSettings(*silent->mixer, index, m_buses[static_cast<std::size_t>(index)]);
    homeBusToSilent(index, 0);
    refreshSilentBusFlag();
    return index;
}

int Engine::applyRemoveBus(std::string_view id)
{
    const int bus = busIndexOf(id);
    if (bus < 0)
        return -1;
    applyBusRoutes(bus, {});
    for (const auto &node : m_deviceNodes)
        unparkBusFromNode(bus, node->index);

    for (auto &slot : m_slots) {
        if (!slot || !slot->isLoaded())
            continue;
        bool stripped = false;
        for (TapBinding &binding : slot->bindings) {
            if (binding.bus != bus)
                continue;
            closeBinding(binding);
            binding.retired = true;
            stripped = true;
        }
        if (stripped)
            sweepRetiredBindings(*slot);
    }
    for (auto &external : m_externalNodes) {
        for (TapBinding &binding : external->bindings) {
            if (binding.bus != bus)
                continue;
            closeBinding(binding);
            binding.bus = -1;
        }
    }

    {
        std::lock_guard lock(m_busTableMutex);
        m_buses[static_cast<std::size_t>(bus)] = BusNode{};
    }
    for (int channel = 2 * bus; channel < 2 * bus + 2; ++channel) {
        if (BusLevelAccum *accum = m_levels->accum(channel))
            *accum = BusLevelAccum{};
    }
    refreshSilentBusFlag();
    m_decodePool->wake();
    return bus;
}

// --- sources following their bus --------------------------------------------------------

void Engine::reconcileBusBindings(int bus)
{
    const BusNode *busNode = busNodeFor(bus);
    if (!busNode)
        return;
    const auto &routes = busNode->routes;
    const auto isRoute = [&](const TapBinding &binding) {
        return std::any_of(routes.begin(), routes.end(), [&](const BusRoute &route) {
            return route.device == binding.device && route.pair == binding.pair;
        });
    };

    bool changed = false;
    for (auto &slot : m_slots) {
        if (!slot || !slot->isLoaded())
            continue;
        auto &bindings = slot->bindings;
        const bool onBus = std::any_of(bindings.begin(), bindings.end(),
                                       [&](const TapBinding &binding) { return binding.bus == bus && !binding.retired; });
        if (!onBus)
            continue;

        // New bindings start where the source is heard now.
        const std::int64_t positionNs = audiblePositionNs(*slot);
        const bool audible = anyTapActive(*slot);

        for (TapBinding &binding : bindings) {
            if (binding.bus != bus || binding.retired || isRoute(binding))
                continue;
            closeBinding(binding);
            binding.retired = true;
            changed = true;
        }

        for (const BusRoute &route : routes) {
            const bool bound = std::any_of(bindings.begin(), bindings.end(), [&](const TapBinding &binding) {
                return binding.bus == bus && !binding.retired && binding.device == route.device
                       && binding.pair == route.pair;
            });
            if (bound)
                continue;
            TapBinding binding;
            binding.bus = bus;
            binding.device = route.device;
            binding.pair = route.pair;
            if (!openBinding(*slot, binding, positionNs))
                continue;
            changed = true;
            if (audible && binding.tap) {
                // Joins a source that is already playing: fades in over 50 ms
                // instead of starting at full level mid-signal.
                SourceTap &tap = *binding.tap;
                tap.gain.store(0.0f, std::memory_order_relaxed);
                tap.previousGain.store(0.0f, std::memory_order_relaxed);
                tap.stopWhenSilent.store(false, std::memory_order_relaxed);
                tap.silenced.store(false, std::memory_order_relaxed);
                tap.startNs.store(SourceTap::kNoTime, std::memory_order_relaxed);
                tap.preRamp.store(Ramp{1.0f, fadeStep(sampleRateForBinding(binding), 0.05)}, std::memory_order_relaxed);
                tap.switchNs.store(SourceTap::kNoTime, std::memory_order_release);
                activateWhenFed(binding);
            }
            bindings.push_back(std::move(binding));
        }

        std::stable_sort(bindings.begin(), bindings.end(), [](const TapBinding &a, const TapBinding &b) {
            return std::tie(a.bus, a.device, a.pair) < std::tie(b.bus, b.device, b.pair);
        });
        sweepRetiredBindings(*slot);
        refreshCueIn(*slot);
    }

    reconcileExternalTapsOfBus(bus);
    if (changed)
        m_decodePool->wake();
}

void Engine::reconcileExternalTapsOfBus(int bus)
{
    const BusNode *busNode = busNodeFor(bus);
    if (!busNode || m_externalNodes.empty())
        return;
    const auto &routes = busNode->routes;
    bool retargeted = false;
    for (auto &external : m_externalNodes) {
        auto &bindings = external->bindings;
        for (TapBinding &binding : bindings) {
            if (binding.bus != bus || !binding.tap)
                continue;
            const bool routed = std::any_of(routes.begin(), routes.end(), [&](const BusRoute &route) {
                return route.device == binding.device && route.pair == binding.pair;
            });
            if (!routed)
                closeBinding(binding);
        }
        for (const BusRoute &route : routes) {
            const bool tapped = std::any_of(bindings.begin(), bindings.end(), [&](const TapBinding &binding) {
                return binding.bus == bus && binding.tap && binding.device == route.device
                       && binding.pair == route.pair;
            });
            if (tapped)
                continue;
            const auto spare = std::find_if(bindings.begin(), bindings.end(),
                                            [&](const TapBinding &binding) { return binding.bus == bus && !binding.tap; });
            if (spare == bindings.end())
                continue;
            spare->device = route.device;
            spare->pair = route.pair;
            retargeted = true;
        }
    }
    // The rate check, the level and the tap itself are the reattachment's.
    if (retargeted)
        reattachExternalTapsOfBuses({bus});
}

} // namespace audioengine
