#include "engine/audioengine/Engine.h"

#include "engine/audioengine/BusMixer.h"
#include "engine/audioengine/BusNode.h"
#include "engine/audioengine/DeviceNode.h"
#include "engine/audioengine/PlayheadMap.h"
#include "engine/audioengine/SourceFeeder.h"
#include "engine/audioengine/SourceFeederConfig.h"
#include "engine/audioengine/SourceLoadTicket.h"
#include "engine/audioengine/SourceSlot.h"
#include "engine/audioengine/SourceTap.h"
#include "engine/audioengine/StopFade.h"
#include "engine/clk/ClockService.h"
#include "engine/logging/Log.h"
#include "engine/workpool/DecodePool.h"

#include <algorithm>
#include <chrono>
#include <tuple>
#include <utility>

namespace audioengine {

namespace {
constexpr const char *kTag = "audio";
constexpr double kRouteFadeMs = 50.0;
constexpr std::int64_t kRouteFadeNs = 50'000'000;

bool contains(const std::vector<int> &list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::int64_t leadInMedia(std::int64_t leadNs, std::int32_t tempoPercent)
{
    return leadNs * tempoPercent / 100;
}

// Opens a feeder and places it where the binding starts: at `startNs` when
// one is given, else at the cue-in, in both cases plus the binding's lead in
// media time. Touches only the feeder, its ring and its map, so it may run on
// a decode worker.
bool openFeeder(SourceFeeder &feeder, const SourceFeederConfig &config, rt::SpscRing *ring, PlayheadMap *map,
                std::int64_t startNs, std::int64_t leadNs)
{
    if (!feeder.open(config, ring, map))
        return false;
    const std::int64_t lead = leadInMedia(leadNs, feeder.tempoPercent());
    if (startNs < 1 && lead < 1)
        return true;
    // A lead reaches ahead of where playback begins, which is the cue-in
    // when no position is asked for, not the start of the file.
    const std::int64_t base = startNs >= 1 ? startNs : feeder.sections().startPositionNs();
    return feeder.seek(base + lead);
}

// What a decode worker stuck in a feeder's call may still touch once the
// call returns: the feeder, the ring it writes and the map it fills. That
// worker frees them; the feeder goes first, as it points into the others.
struct LeftFeeder
{
    std::unique_ptr<SourceTap> tap;
    std::unique_ptr<PlayheadMap, PlayheadMapDeleter> map;
    std::unique_ptr<SourceFeeder, SourceFeederDeleter> feeder;
};
} // namespace

// What a binding needs to open its feeder, worked out on the control thread.
struct Engine::PendingOpen
{
    SourceFeederConfig config;
    std::int64_t startNs = 0;
};

// --- slots ----------------------------------------------------------------------------

Engine::SourceSlot &Engine::slotAt(int index)
{
    auto &owned = m_slots[static_cast<std::size_t>(index)];
    if (!owned) {
        owned = std::make_unique<SourceSlot>();
        owned->handle = static_cast<std::uint32_t>(index + 1);
        m_slotViews[static_cast<std::size_t>(index)].store(owned.get(), std::memory_order_release);
    }
    return *owned;
}

Engine::SourceSlot *Engine::slotOfHandle(std::uint32_t handle) const
{
    SourceSlot *slot = loadedSlot(handle);
    return slot && !slot->opening ? slot : nullptr;
}

std::vector<int> Engine::resolveBusIds(const std::vector<std::string> &busIds) const
{
    std::vector<int> buses;
    for (const std::string &id : busIds) {
        const int bus = busIndexOf(id);
        if (bus >= 0 && !contains(buses, bus))
            buses.push_back(bus);
    }
    return buses;
}

std::int64_t Engine::durationNs(std::uint32_t handle) const
{
    if (handle < 1 || handle > static_cast<std::uint32_t>(kSourceSlotCount))
        return -1;
    const SourceSlot *slot = m_slotViews[handle - 1].load(std::memory_order_acquire);
    if (!slot || !slot->isLoaded())
        return -1;
    return slot->durationNs.load(std::memory_order_acquire);
}

// --- loading --------------------------------------------------------------------------

std::uint32_t Engine::loadSource(const SourceLoadRequest &request)
{
    auto ticket = std::make_shared<SourceLoadTicket>(false);
    std::uint32_t handle = kInvalidSource;
    if (!runOnControl([&] {
            handle = beginLoad(request, ticket);
            return handle != kInvalidSource;
        }))
        return kInvalidSource;
    return awaitLoad(handle, ticket);
}

bool Engine::reloadSource(std::uint32_t handle, const SourceLoadRequest &request)
{
    auto ticket = std::make_shared<SourceLoadTicket>(true);
    if (!runOnControl([&] { return beginReload(handle, request, ticket); }))
        return false;
    return awaitLoad(handle, ticket) != kInvalidSource;
}

std::uint32_t Engine::beginLoad(const SourceLoadRequest &request, const std::shared_ptr<SourceLoadTicket> &ticket)
{
    int index = 0;
    while (index < kSourceSlotCount && m_slots[static_cast<std::size_t>(index)]
           && m_slots[static_cast<std::size_t>(index)]->isLoaded())
        ++index;
    if (index == kSourceSlotCount) {
        logging::logf(logging::Level::Warning, kTag, "source not loaded: all %d source slots are in use",
                      kSourceSlotCount);
        return kInvalidSource;
    }
    SourceSlot &slot = slotAt(index);
    slot.clearContents();
    slot.opening = ticket;
    slot.state.store(SourceSlot::Loaded, std::memory_order_release);
    if (!fillSlotBindings(slot, request) || !startOpening(slot, ticket)) {
        releaseSlot(slot);
        return kInvalidSource;
    }
    return slot.handle;
}

bool Engine::beginReload(std::uint32_t handle, SourceLoadRequest request,
                         const std::shared_ptr<SourceLoadTicket> &ticket)
{
    SourceSlot *slot = slotOfHandle(handle);
    if (!slot)
        return false;
    if (request.busIds.empty())
        request.busIds = slot->busIds;
    if (request.cues.empty())
        request.cues = slot->cues;
    if (request.tempoPercent == 100)
        request.tempoPercent = slot->tempoPercent;
    if (request.trimGain == 1.0f)
        request.trimGain = slot->trimGain;
    if (!request.wholeClipLoop)
        request.wholeClipLoop = slot->wholeClipLoop;
    if (request.playCount == 1)
        request.playCount = slot->playCount;
    if (request.live == 0)
        request.live = slot->live;

    releaseSlot(*slot);
    slot->opening = ticket;
    slot->state.store(SourceSlot::Loaded, std::memory_order_release);
    if (fillSlotBindings(*slot, request) && startOpening(*slot, ticket))
        return true;
    // The handle stays loaded, with nothing to play.
    slot->opening.reset();
    dropBindings(*slot);
    publishPlayhead(static_cast<int>(handle - 1));
    return false;
}

bool Engine::fillSlotBindings(SourceSlot &slot, const SourceLoadRequest &request)
{
    slot.clearContents();
    slot.path = request.path;
    slot.busIds = request.busIds;
    slot.knownDurationNs = request.durationNs;
    slot.trimGain = request.trimGain;
    slot.tempoPercent = request.tempoPercent;
    slot.cues = request.cues;
    slot.wholeClipLoop = request.wholeClipLoop;
    slot.playCount = request.playCount;
    slot.live = request.live;
    slot.durationNs.store(request.durationNs >= 1 ? request.durationNs : -1, std::memory_order_release);
    if (request.path.empty()) {
        logging::logf(logging::Level::Warning, kTag, "source not loaded: no media path");
        return false;
    }

    for (int bus : resolveBusIds(request.busIds)) {
        const BusNode *busNode = busNodeFor(bus);
        for (const BusRoute &route : busNode->routes) {
            TapBinding binding;
            binding.bus = bus;
            binding.pair = route.pair;
            binding.device = route.device;
            slot.bindings.push_back(std::move(binding));
        }
    }
    if (slot.bindings.empty()) {
        logging::logf(logging::Level::Warning, kTag, "source %s not loaded: none of its buses plays anywhere",
                      request.path.c_str());
        return false;
    }
    return true;
}

bool Engine::startOpening(SourceSlot &slot, const std::shared_ptr<SourceLoadTicket> &ticket)
{
    // Every binding gets its tap and feeder before any file opens, so a
    // failure here never has to wait for a worker.
    std::vector<PendingOpen> opens(slot.bindings.size());
    for (std::size_t i = 0; i < slot.bindings.size(); ++i) {
        if (!prepareBinding(slot, slot.bindings[i], 0, opens[i])) {
            logging::logf(logging::Level::Warning, kTag, "source %s not loaded: bus %d has no open output",
                          slot.path.c_str(), slot.bindings[i].bus);
            return false;
        }
    }
    ticket->expectJobs(static_cast<int>(slot.bindings.size()));
    const std::uint32_t handle = slot.handle;
    for (std::size_t i = 0; i < slot.bindings.size(); ++i) {
        TapBinding &binding = slot.bindings[i];
        SourceFeeder *feeder = binding.feeder.get();
        m_decodePool->add(feeder, slot.path);
        // The open runs between two pumps of the feeder, which do nothing
        // until it is open. The feeder, ring and map stay valid for it even
        // when the engine stops meanwhile (closeBinding hands them over),
        // and the ticket keeps it from calling back into a stopped engine.
        m_decodePool->park(feeder, [this, ticket, handle, feeder, ring = &binding.tap->ring,
                                    map = binding.playheadMap.get(), open = opens[i], leadNs = binding.leadNs] {
            if (!ticket->beginJob())
                return;
            const bool ok = openFeeder(*feeder, open.config, ring, map, open.startNs, leadNs);
            if (!ok)
                logging::logf(logging::Level::Warning, kTag, "source %s could not be opened: %s",
                              open.config.path.c_str(), feeder->lastError().c_str());
            ticket->endJob(ok, feeder->lastError(), [this, handle, ticket] {
                postToControl([this, handle, ticket] { abandonLoad(handle, ticket); });
            });
        });
    }
    return true;
}

std::uint32_t Engine::awaitLoad(std::uint32_t handle, const std::shared_ptr<SourceLoadTicket> &ticket)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(0, m_options.controlTimeoutMs));
    bool loaded = false;
    const bool answered = ticket->waitAll(deadline, m_stopping) && runOnControl([&] {
        loaded = finishLoad(handle, ticket);
        return true;
    });
    if (answered)
        return loaded ? handle : kInvalidSource;
    logging::logf(logging::Level::Warning, kTag, "source %u: opening its media took too long; given up",
                  static_cast<unsigned>(handle));
    ticket->abandon();
    postToControl([this, handle, ticket] { abandonLoad(handle, ticket); });
    return kInvalidSource;
}

bool Engine::finishLoad(std::uint32_t handle, const std::shared_ptr<SourceLoadTicket> &ticket)
{
    SourceSlot *slot = loadedSlot(handle);
    if (!slot || slot->opening != ticket)
        return false;
    slot->opening.reset();
    if (ticket->failed()) {
        if (ticket->isReload()) {
            dropBindings(*slot);
            publishPlayhead(static_cast<int>(handle - 1));
        } else {
            releaseSlot(*slot);
        }
        return false;
    }
    completeSlotLoad(*slot);
    return true;
}

void Engine::abandonLoad(std::uint32_t handle, const std::shared_ptr<SourceLoadTicket> &ticket)
{
    SourceSlot *slot = loadedSlot(handle);
    if (!slot || slot->opening != ticket || !ticket->cancelIfIdle())
        return;
    slot->opening.reset();
    if (ticket->isReload()) {
        dropBindings(*slot);
        publishPlayhead(static_cast<int>(handle - 1));
    } else {
        releaseSlot(*slot);
    }
}

void Engine::completeSlotLoad(SourceSlot &slot)
{
    for (TapBinding &binding : slot.bindings)
        armBinding(slot, binding);
    if (slot.durationNs.load(std::memory_order_relaxed) == -1 && !slot.bindings.empty()
        && slot.bindings.front().feeder) {
        const std::int64_t cueOut = slot.bindings.front().feeder->sections().endPositionNs();
        slot.durationNs.store(cueOut >= 1 ? cueOut : -1, std::memory_order_release);
    }
    refreshCueIn(slot);
    publishPlayhead(static_cast<int>(slot.handle - 1));
    m_decodePool->wake();
}

void Engine::dropBindings(SourceSlot &slot)
{
    for (TapBinding &binding : slot.bindings)
        closeBinding(binding);
    slot.bindings.clear();
    refreshCueIn(slot);
}

void Engine::releaseSlot(SourceSlot &slot)
{
    if (slot.opening)
        slot.opening->detach();
    if (slot.spanSource != kInvalidSource)
        closeSpans(slot, slot.handle, timeline::SpanEnd::Stopped);
    for (TapBinding &binding : slot.bindings)
        closeBinding(binding);
    slot.reset();
    writePlayhead(slot, SourcePlayhead{});
}

void Engine::unloadSource(std::uint32_t handle)
{
    runOnControl([this, handle] {
        SourceSlot *slot = loadedSlot(handle);
        if (slot)
            releaseSlot(*slot);
        return slot != nullptr;
    });
}

// --- bindings -------------------------------------------------------------------------

bool Engine::prepareBinding(SourceSlot &slot, TapBinding &binding, std::int64_t startNs, PendingOpen &open)
{
    const BusRoute *route = rebindToRoute(binding);
    if (!route || route->slot < 0)
        return false;
    DeviceNode *node = nodeAt(route->device);
    if (!node || !node->mixer)
        return false;
    const int rate = node->sampleRate.load(std::memory_order_relaxed);
    binding.tap = node->mixer->addTap(route->slot, ringDepthFrames(slot.knownDurationNs, rate));
    if (!binding.tap)
        return false;

    const std::int64_t lead =
        node->kind == DeviceNode::VirtualEndpoint ? node->leadNs.load(std::memory_order_relaxed) : route->leadNs;
    if (slot.live != 0) {
        binding.leadNs = 0;
        if (lead != 0)
            raiseEvent(EngineEvent::Kind::LiveLeadIgnored, kInvalidSource, node->index, node->displayId());
    } else {
        binding.leadNs = lead;
    }

    // A slot without media is the engine's own bare tap.
    if (slot.path.empty())
        return true;
    open.config.path = slot.path;
    open.config.sampleRate = rate;
    open.config.channels = BusMixer::kBusChannels;
    open.config.durationNs = slot.knownDurationNs;
    open.config.cues = slot.cues;
    open.config.trimGain = slot.trimGain;
    open.config.tempoPercent = slot.tempoPercent;
    open.config.loopCount = slot.playCount;
    open.startNs = startNs;
    binding.playheadMap.reset(new PlayheadMap(rate));
    binding.feeder.reset(new SourceFeeder());
    return true;
}

void Engine::restartTapCounters(SourceTap &tap) const
{
    tap.framesConsumed.store(0, std::memory_order_relaxed);
    tap.frameZeroNs.store(SourceTap::kNoTime, std::memory_order_relaxed);
    tap.underrunFrames.store(0, std::memory_order_relaxed);
}

void Engine::armBinding(SourceSlot &slot, TapBinding &binding)
{
    SourceTap &tap = *binding.tap;
    restartTapCounters(tap);
    tap.trim.store(slot.trimGain, std::memory_order_relaxed);
    tap.gain.store(0.0f, std::memory_order_relaxed);
    tap.previousGain.store(0.0f, std::memory_order_relaxed);
    tap.stopWhenSilent.store(false, std::memory_order_relaxed);
    tap.silenced.store(false, std::memory_order_relaxed);
    tap.startNs.store(SourceTap::kNoTime, std::memory_order_relaxed);
    tap.preRamp.store(Ramp{0.0f, 1.0f}, std::memory_order_relaxed);
    tap.switchNs.store(SourceTap::kNoTime, std::memory_order_release);
    tap.active.store(false, std::memory_order_release);
    binding.resumePending = false;
}

bool Engine::openBinding(SourceSlot &slot, TapBinding &binding, std::int64_t startNs)
{
    PendingOpen open;
    if (!prepareBinding(slot, binding, startNs, open)) {
        closeBinding(binding);
        return false;
    }
    if (binding.feeder
        && !openFeeder(*binding.feeder, open.config, &binding.tap->ring, binding.playheadMap.get(), startNs,
                       binding.leadNs)) {
        logging::logf(logging::Level::Warning, kTag, "source %s could not be opened: %s", slot.path.c_str(),
                      binding.feeder->lastError().c_str());
        closeBinding(binding);
        return false;
    }
    armBinding(slot, binding);
    if (binding.feeder)
        m_decodePool->add(binding.feeder.get(), slot.path);
    return true;
}

void Engine::closeBinding(TapBinding &binding)
{
    BusMixer *mixer = binding.tap ? mixerForBinding(binding) : nullptr;
    if (binding.feeder && !m_decodePool->remove(binding.feeder.get())) {
        // A worker is still inside the feeder's call, its file not
        // answering: the feeder, its ring and its map go to that worker,
        // which frees them once the call returns.
        auto left = std::make_shared<LeftFeeder>();
        if (mixer)
            left->tap = mixer->takeTap(binding.tap);
        left->map = std::move(binding.playheadMap);
        left->feeder = std::move(binding.feeder);
        workpool::Pumpable *job = left->feeder.get();
        m_decodePool->handOver(job, std::move(left));
    } else {
        if (binding.feeder)
            binding.feeder->close();
        if (mixer)
            mixer->removeTap(binding.tap);
    }
    binding.tap = nullptr;
    binding.feeder.reset();
    binding.playheadMap.reset();
    binding.resumePending = false;
}

bool Engine::holdFeeder(TapBinding &binding)
{
    if (m_decodePool->remove(binding.feeder.get()))
        return true;
    closeBinding(binding);
    return false;
}

void Engine::reopenBindings(SourceSlot &slot, std::int64_t startNs)
{
    for (TapBinding &binding : slot.bindings) {
        closeBinding(binding);
        openBinding(slot, binding, startNs);
    }
    std::erase_if(slot.bindings, [](const TapBinding &binding) { return binding.tap == nullptr; });
    refreshCueIn(slot);
}

void Engine::sweepRetiredBindings(SourceSlot &slot)
{
    bool changed = false;
    for (TapBinding &binding : slot.bindings) {
        if (!binding.retired)
            continue;
        if (!binding.tap) {
            changed = true;
            continue;
        }
        const bool active = binding.tap->active.load(std::memory_order_acquire);
        if (!active || binding.tap->silenced.load(std::memory_order_acquire)) {
            closeBinding(binding);
            changed = true;
        }
    }
    if (!changed)
        return;
    std::erase_if(slot.bindings, [](const TapBinding &binding) { return binding.retired && !binding.tap; });
    refreshCueIn(slot);
}

void Engine::refreshCueIn(SourceSlot &slot)
{
    slot.cueInNs = 0;
    for (const TapBinding &binding : slot.bindings) {
        if (binding.feeder) {
            slot.cueInNs = binding.feeder->sections().startPositionNs();
            return;
        }
    }
}

bool Engine::parkTap(TapBinding &binding)
{
    if (!binding.tap)
        return false;
    const bool wasActive = binding.tap->active.exchange(false, std::memory_order_acq_rel) || binding.resumePending;
    binding.resumePending = false;
    if (BusMixer *mixer = mixerForBinding(binding))
        mixer->quiesce(binding.tap);
    return wasActive;
}

bool Engine::anyTapActive(const SourceSlot &slot) const
{
    return std::any_of(slot.bindings.begin(), slot.bindings.end(), [](const TapBinding &binding) {
        return binding.tap && (binding.resumePending || binding.tap->active.load(std::memory_order_acquire));
    });
}

Engine::TapBinding *Engine::referenceBinding(SourceSlot &slot)
{
    TapBinding *reference = nullptr;
    for (TapBinding &binding : slot.bindings) {
        if (!reference || binding.leadNs < reference->leadNs)
            reference = &binding;
    }
    return reference;
}

std::int64_t Engine::sourceLeadNs(const TapBinding &binding) const
{
    return binding.feeder ? leadInMedia(binding.leadNs, binding.feeder->tempoPercent()) : binding.leadNs;
}

std::int64_t Engine::bindingPositionNs(TapBinding &binding)
{
    if (!binding.tap || !binding.playheadMap)
        return 0;
    const PlayheadSample sample =
        binding.playheadMap->resolve(binding.tap->framesConsumed.load(std::memory_order_acquire));
    if (!sample.valid || sample.positionNs <= 0)
        return 0;
    return std::max<std::int64_t>(0, sample.positionNs - sourceLeadNs(binding));
}

std::int64_t Engine::audiblePositionNs(SourceSlot &slot)
{
    TapBinding *reference = referenceBinding(slot);
    return reference ? bindingPositionNs(*reference) : 0;
}

int Engine::sampleRateForBinding(const TapBinding &binding) const
{
    const DeviceNode *node = nodeAt(binding.device);
    return node ? node->sampleRate.load(std::memory_order_relaxed) : kSilentSampleRate;
}

BusMixer *Engine::mixerForBinding(const TapBinding &binding) const
{
    const DeviceNode *node = nodeAt(binding.device);
    return node ? node->mixer.get() : nullptr;
}

// --- settings -------------------------------------------------------------------------

void Engine::setCues(std::uint32_t handle, const std::vector<timeline::CuePoint> &cues, std::int64_t durationNs)
{
    runOnControl([&] {
        SourceSlot *slot = slotOfHandle(handle);
        if (!slot)
            return false;
        slot->cues = cues;
        if (durationNs > 0) {
            slot->knownDurationNs = durationNs;
            slot->durationNs.store(durationNs, std::memory_order_release);
        }
        // Playing bindings keep their sections until they are next opened.
        if (!anyTapActive(*slot))
            reopenBindings(*slot, 0);
        publishPlayhead(static_cast<int>(handle - 1));
        return true;
    });
}

void Engine::setKnownDuration(std::uint32_t handle, std::int64_t durationNs)
{
    postToControl([this, handle, durationNs] {
        SourceSlot *slot = slotOfHandle(handle);
        if (!slot)
            return;
        slot->knownDurationNs = durationNs;
        if (durationNs > 0)
            slot->durationNs.store(durationNs, std::memory_order_release);
        publishPlayhead(static_cast<int>(handle - 1));
    });
}

void Engine::setTempoPercent(std::uint32_t handle, int percent)
{
    runOnControl([this, handle, percent] {
        SourceSlot *slot = slotOfHandle(handle);
        if (!slot || slot->tempoPercent == percent)
            return false;
        slot->tempoPercent = percent;
        if (!anyTapActive(*slot))
            reopenBindings(*slot, audiblePositionNs(*slot));
        return true;
    });
}

// --- rerouting ------------------------------------------------------------------------

bool Engine::routeSource(std::uint32_t handle, const std::vector<std::string> &busIds)
{
    bool routed = false;
    runOnControl([&] {
        SourceSlot *slot = slotOfHandle(handle);
        routed = slot && applyRoute(*slot, busIds);
        return routed;
    });
    return routed;
}

bool Engine::applyRoute(SourceSlot &slot, const std::vector<std::string> &busIds)
{
    std::vector<int> buses = resolveBusIds(busIds);
    // A list naming only unknown buses is a mistake, not a wish for silence:
    // the source stays where it plays.
    if (!busIds.empty() && buses.empty()) {
        logging::logf(logging::Level::Warning, kTag, "source %u not rerouted: none of its buses is known",
                      static_cast<unsigned>(slot.handle));
        return false;
    }
    std::sort(buses.begin(), buses.end());

    const std::int64_t positionNs = audiblePositionNs(slot);
    const bool playing = anyTapActive(slot);
    const StopFade fade = stopFadeOf(slot);

    for (TapBinding &binding : slot.bindings) {
        if (contains(buses, binding.bus))
            continue;
        binding.retired = true;
        if (!binding.tap)
            continue;
        SourceTap &tap = *binding.tap;
        tap.stopWhenSilent.store(true, std::memory_order_relaxed);
        float step = playing ? Ramp::stepFor(kRouteFadeMs, sampleRateForBinding(binding)) : 1.0f;
        const Ramp current = tap.preRamp.load(std::memory_order_relaxed);
        if (current.target <= 0.0f && current.step > step)
            step = current.step;
        tap.preRamp.store(Ramp{0.0f, step}, std::memory_order_relaxed);
        tap.switchNs.store(SourceTap::kNoTime, std::memory_order_release);
    }

    std::vector<TapBinding> joined;
    for (int bus : buses) {
        const BusNode *busNode = busNodeFor(bus);
        for (const BusRoute &route : busNode->routes) {
            const bool present = std::any_of(slot.bindings.begin(), slot.bindings.end(), [&](const TapBinding &b) {
                return !b.retired && b.bus == bus && b.device == route.device && b.pair == route.pair;
            });
            if (present)
                continue;
            TapBinding binding;
            binding.bus = bus;
            binding.device = route.device;
            binding.pair = route.pair;
            if (!openBinding(slot, binding, positionNs))
                continue;
            if (playing)
                joinRoute(binding, fade);
            joined.push_back(std::move(binding));
        }
    }
    for (TapBinding &binding : joined)
        slot.bindings.push_back(std::move(binding));
    std::stable_sort(slot.bindings.begin(), slot.bindings.end(), [](const TapBinding &a, const TapBinding &b) {
        return std::tie(a.bus, a.device, a.pair) < std::tie(b.bus, b.device, b.pair);
    });
    sweepRetiredBindings(slot);
    refreshCueIn(slot);
    m_decodePool->wake();
    return true;
}

void Engine::joinRoute(TapBinding &binding, const StopFade &fade)
{
    SourceTap &tap = *binding.tap;
    const int rate = sampleRateForBinding(binding);
    const float rise = Ramp::stepFor(kRouteFadeMs, rate);
    tap.gain.store(0.0f, std::memory_order_relaxed);
    tap.previousGain.store(0.0f, std::memory_order_relaxed);
    tap.startNs.store(SourceTap::kNoTime, std::memory_order_relaxed);
    tap.switchNs.store(SourceTap::kNoTime, std::memory_order_relaxed);
    tap.silenced.store(false, std::memory_order_relaxed);

    if (fade.stoppingNow) {
        // Rise for 50 ms to where the running fade will be by then, then
        // follow it down.
        const double reach = fade.fadeMs * static_cast<double>(fade.gain);
        const float meet = reach > kRouteFadeMs ? static_cast<float>((1.0 - kRouteFadeMs / reach) * fade.gain) : 0.0f;
        tap.stopWhenSilent.store(true, std::memory_order_relaxed);
        tap.preRamp.store(Ramp{meet, meet > 0.0f ? rise * meet : 1.0f}, std::memory_order_relaxed);
        if (meet > 0.0f) {
            tap.postRamp.store(Ramp{0.0f, Ramp::stepFor(fade.fadeMs, rate)}, std::memory_order_relaxed);
            tap.switchNs.store(m_clock->mediaNowNs() + kRouteFadeNs, std::memory_order_release);
        }
    } else {
        tap.stopWhenSilent.store(false, std::memory_order_relaxed);
        tap.preRamp.store(Ramp{1.0f, rise}, std::memory_order_relaxed);
        if (fade.stopScheduled) {
            tap.stopWhenSilent.store(true, std::memory_order_relaxed);
            tap.postRamp.store(Ramp{0.0f, Ramp::stepFor(fade.fadeMs, rate)}, std::memory_order_relaxed);
            tap.switchNs.store(fade.atNs, std::memory_order_release);
        }
    }
    activateWhenFed(binding);
}

} // namespace audioengine
