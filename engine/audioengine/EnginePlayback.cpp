#include "engine/audioengine/Engine.h"

#include "engine/audioengine/BusMixer.h"
#include "engine/audioengine/SourceFeeder.h"
#include "engine/audioengine/SourceSlot.h"
#include "engine/audioengine/SourceTap.h"
#include "engine/audioengine/StopFade.h"
#include "engine/clk/ClockService.h"
#include "engine/rt/SpscRing.h"
#include "engine/workpool/DecodePool.h"

#include <algorithm>

namespace audioengine {

namespace {
constexpr double kPlayFadeMs = 10.0;
// A schedule no callback carried out this long after its time is applied
// by the control thread, so a stopped device leaves no tap half-way.
constexpr std::int64_t kStaleScheduleNs = 1'000'000'000;

bool isSet(std::int64_t ns)
{
    return ns != SourceTap::kNoTime;
}

// Puts a switch that is already due into force before a new one replaces it.
void settleDueSwitch(SourceTap &tap, std::int64_t nowNs)
{
    const std::int64_t switchNs = tap.switchNs.load(std::memory_order_acquire);
    if (isSet(switchNs) && nowNs >= switchNs)
        tap.preRamp.store(tap.postRamp.load(std::memory_order_relaxed), std::memory_order_relaxed);
    tap.switchNs.store(SourceTap::kNoTime, std::memory_order_release);
}

void scheduleRamp(SourceTap &tap, const Ramp &ramp, std::int64_t atNs, std::int64_t nowNs)
{
    if (!isSet(atNs)) {
        tap.preRamp.store(ramp, std::memory_order_relaxed);
        tap.switchNs.store(SourceTap::kNoTime, std::memory_order_release);
        return;
    }
    settleDueSwitch(tap, nowNs);
    tap.postRamp.store(ramp, std::memory_order_relaxed);
    tap.switchNs.store(atNs, std::memory_order_release);
}
} // namespace

void Engine::applySourceCommand(SourceSlot &slot, const EngineCommand &command)
{
    // A source whose media is still opening takes no commands yet.
    if (slot.opening)
        return;
    ++slot.transportCommands;
    switch (command.kind) {
    case EngineCommand::Play:
        applyPendingRewind(slot, slot.handle);
        applyPlay(slot, command.value, command.atNs);
        break;
    case EngineCommand::Stop:
        applyStop(slot, command.value, true, command.atNs);
        break;
    case EngineCommand::Pause:
        applyStop(slot, command.value, false, command.atNs);
        break;
    case EngineCommand::Seek:
        applySeek(slot, command.positionNs);
        break;
    case EngineCommand::PlayFrom:
        applyPendingRewind(slot, slot.handle);
        applySeek(slot, command.positionNs);
        applyPlay(slot, kPlayFadeMs, kNoSchedule);
        break;
    case EngineCommand::Continue:
        applyContinue(slot);
        break;
    default:
        break;
    }
}

void Engine::noteSchedule(std::int64_t atNs)
{
    if (atNs != kNoSchedule && atNs < m_clock->mediaNowNs())
        m_lateScheduled.fetch_add(1, std::memory_order_relaxed);
}

// --- play and stop --------------------------------------------------------------------

void Engine::activateWhenFed(TapBinding &binding)
{
    // A restarted feeder's ring is empty: a tap let loose on it would
    // underrun until a worker comes round.
    if (binding.feeder && binding.feeder->framesWritten() == 0 && !binding.feeder->isFinished()) {
        binding.resumePending = true;
        return;
    }
    binding.resumePending = false;
    binding.tap->active.store(true, std::memory_order_release);
}

void Engine::resumeFedTaps(SourceSlot &slot)
{
    for (TapBinding &binding : slot.bindings) {
        if (binding.resumePending && binding.tap)
            activateWhenFed(binding);
    }
}

void Engine::restartTap(TapBinding &binding, const Ramp &up, float startGain, std::int64_t atNs)
{
    SourceTap &tap = *binding.tap;
    parkTap(binding);
    tap.gain.store(startGain, std::memory_order_relaxed);
    tap.previousGain.store(startGain, std::memory_order_relaxed);
    tap.stopWhenSilent.store(false, std::memory_order_relaxed);
    tap.silenced.store(false, std::memory_order_relaxed);
    tap.switchNs.store(SourceTap::kNoTime, std::memory_order_relaxed);
    tap.preRamp.store(up, std::memory_order_relaxed);
    tap.startNs.store(atNs, std::memory_order_release);
    activateWhenFed(binding);
}

void Engine::applyPlay(SourceSlot &slot, double fadeMs, std::int64_t atNs)
{
    noteSchedule(atNs);
    const std::int64_t nowNs = m_clock->mediaNowNs();
    const double fade = fadeMs < 0.0 ? kPlayFadeMs : fadeMs;
    for (TapBinding &binding : slot.bindings) {
        if (!binding.tap || binding.retired)
            continue;
        SourceTap &tap = *binding.tap;
        const Ramp up{1.0f, Ramp::stepFor(fade, sampleRateForBinding(binding))};
        const float startGain = fade > 0.0 ? 0.0f : 1.0f;
        const bool sounding = (binding.resumePending || tap.active.load(std::memory_order_acquire))
                              && !tap.silenced.load(std::memory_order_acquire);
        const std::int64_t startNs = tap.startNs.load(std::memory_order_acquire);
        if (!sounding || (isSet(startNs) && startNs > nowNs)) {
            restartTap(binding, up, startGain, atNs);
            continue;
        }
        const bool wasStopping = tap.stopWhenSilent.exchange(false, std::memory_order_acq_rel);
        scheduleRamp(tap, up, atNs, nowNs);
        if (!wasStopping || binding.resumePending)
            continue;
        // The fade may have reached silence while it was being turned.
        if (BusMixer *mixer = mixerForBinding(binding))
            mixer->quiesce(binding.tap);
        if (tap.active.load(std::memory_order_acquire) && !tap.silenced.load(std::memory_order_acquire))
            continue;
        restartTap(binding, up, startGain, atNs);
    }
    slot.finished = false;
    slot.rewindPending.store(false, std::memory_order_release);
    m_decodePool->wake();
}

void Engine::applyStop(SourceSlot &slot, double fadeMs, bool rewind, std::int64_t atNs)
{
    noteSchedule(atNs);
    const std::int64_t nowNs = m_clock->mediaNowNs();
    const double fade = std::max(fadeMs, 0.0);
    for (TapBinding &binding : slot.bindings) {
        if (!binding.tap)
            continue;
        SourceTap &tap = *binding.tap;
        const std::int64_t startNs = tap.startNs.load(std::memory_order_acquire);
        const bool startToCome = isSet(startNs) && startNs > nowNs && (!isSet(atNs) || startNs >= atNs);
        if (startToCome) {
            // It never sounded: cancel the start without a sound.
            parkTap(binding);
            tap.silenced.store(true, std::memory_order_release);
            continue;
        }
        tap.stopWhenSilent.store(true, std::memory_order_relaxed);
        scheduleRamp(tap, Ramp{0.0f, Ramp::stepFor(fade, sampleRateForBinding(binding))}, atNs, nowNs);
    }
    slot.rewindPending.store(rewind, std::memory_order_release);
    slot.rewindAtNs = atNs;
}

void Engine::applyPendingRewind(SourceSlot &slot, std::uint32_t handle)
{
    if (!slot.rewindPending.load(std::memory_order_acquire))
        return;
    // The stop has not happened yet; the play that follows turns it round.
    if (isSet(slot.rewindAtNs) && m_clock->mediaNowNs() < slot.rewindAtNs)
        return;
    // Still fading out: the play that follows turns the fade round from
    // where it is, rather than cutting it and starting over at the cue-in.
    const bool fading = std::any_of(slot.bindings.begin(), slot.bindings.end(), [](const TapBinding &binding) {
        return !binding.retired && binding.tap && binding.tap->active.load(std::memory_order_acquire)
               && !binding.tap->silenced.load(std::memory_order_acquire);
    });
    if (fading)
        return;
    for (TapBinding &binding : slot.bindings) {
        if (!binding.tap || binding.retired)
            continue;
        parkTap(binding);
        binding.tap->silenced.store(true, std::memory_order_release);
    }
    closeSpans(slot, handle, timeline::SpanEnd::Stopped);
    if (audiblePositionNs(slot) != slot.cueInNs)
        applySeek(slot, slot.cueInNs);
    slot.rewindPending.store(false, std::memory_order_release);
}

// --- seeking --------------------------------------------------------------------------

bool Engine::applySeek(SourceSlot &slot, std::int64_t positionNs)
{
    if (slot.spanSource != kInvalidSource)
        closeSpans(slot, slot.handle, timeline::SpanEnd::Restarted);
    bool ok = true;
    for (TapBinding &binding : slot.bindings) {
        if (!binding.feeder || !binding.tap)
            continue;
        const bool wasActive = parkTap(binding);
        if (!holdFeeder(binding)) {
            ok = false;
            continue;
        }
        const bool sought = binding.feeder->seek(std::max<std::int64_t>(0, positionNs + sourceLeadNs(binding)));
        restartTapCounters(*binding.tap);
        binding.tap->trim.store(slot.trimGain, std::memory_order_relaxed);
        m_decodePool->add(binding.feeder.get(), slot.path);
        ok = ok && sought;
        if (!wasActive)
            continue;
        if (sought) {
            activateWhenFed(binding);
        } else {
            binding.tap->active.store(true, std::memory_order_release);
        }
    }
    m_decodePool->wake();
    return ok;
}

bool Engine::applyContinue(SourceSlot &slot)
{
    if (!anyTapActive(slot))
        return false;
    bool ok = true;
    for (TapBinding &binding : slot.bindings) {
        if (!binding.feeder || !binding.tap)
            continue;
        if (!holdFeeder(binding)) {
            ok = false;
            continue;
        }
        ok = binding.feeder->continueToNextSection() && ok;
        m_decodePool->add(binding.feeder.get(), slot.path);
    }
    m_decodePool->wake();
    return ok;
}

StopFade Engine::stopFadeOf(SourceSlot &slot)
{
    StopFade fade;
    const std::int64_t nowNs = m_clock->mediaNowNs();
    for (TapBinding &binding : slot.bindings) {
        if (binding.retired || !binding.tap)
            continue;
        const SourceTap &tap = *binding.tap;
        if (!tap.active.load(std::memory_order_acquire) || !tap.stopWhenSilent.load(std::memory_order_acquire))
            continue;
        const int rate = sampleRateForBinding(binding);
        const std::int64_t switchNs = tap.switchNs.load(std::memory_order_acquire);
        Ramp ramp;
        if (!isSet(switchNs) || nowNs >= switchNs) {
            ramp = isSet(switchNs) ? tap.postRamp.load(std::memory_order_relaxed)
                                   : tap.preRamp.load(std::memory_order_relaxed);
            fade.stoppingNow = ramp.target <= 0.0f;
            fade.gain = tap.previousGain.load(std::memory_order_relaxed);
        } else {
            ramp = tap.postRamp.load(std::memory_order_relaxed);
            fade.stopScheduled = ramp.target <= 0.0f;
            fade.atNs = switchNs;
        }
        if (ramp.step > 0.0f && ramp.step < 1.0f && rate > 0)
            fade.fadeMs = 1000.0 / (static_cast<double>(rate) * static_cast<double>(ramp.step));
        return fade;
    }
    return fade;
}

// --- housekeeping ---------------------------------------------------------------------

void Engine::housekeepSources()
{
    reportDecodeFailures();
    for (int i = 0; i < kSourceSlotCount; ++i) {
        SourceSlot *slot = m_slots[static_cast<std::size_t>(i)].get();
        if (!slot || !slot->isLoaded() || slot->opening)
            continue;
        resumeFedTaps(*slot);
        sweepRetiredBindings(*slot);
        housekeepSlot(*slot, static_cast<std::uint32_t>(i + 1));
    }
    publishPlayheads();
}

void Engine::housekeepSlot(SourceSlot &slot, std::uint32_t handle)
{
    const std::int64_t nowNs = m_clock->mediaNowNs();

    if (!slot.finished) {
        const TapBinding *reference = referenceBinding(slot);
        const SourceTap *tap = reference ? reference->tap : nullptr;
        if (tap && reference->feeder && tap->active.load(std::memory_order_acquire)
            && tap->preRamp.load(std::memory_order_relaxed).target > 0.0f && reference->feeder->isFinished()
            && tap->ring.writeCount.load(std::memory_order_acquire)
                   == tap->ring.readCount.load(std::memory_order_acquire)) {
            for (TapBinding &binding : slot.bindings) {
                if (binding.tap)
                    binding.tap->active.store(false, std::memory_order_release);
                binding.resumePending = false;
            }
            slot.finished = true;
            slot.rewindAtNs = kNoSchedule;
            slot.rewindPending.store(true, std::memory_order_release);
            closeSpans(slot, handle, timeline::SpanEnd::Finished);
            raiseEvent(EngineEvent::Kind::SourceFinished, handle, -1, {});
        }
    }

    if (slot.rewindPending.load(std::memory_order_acquire) && !anyTapActive(slot)) {
        closeSpans(slot, handle, timeline::SpanEnd::Stopped);
        if (audiblePositionNs(slot) != slot.cueInNs)
            applySeek(slot, slot.cueInNs);
        slot.rewindPending.store(false, std::memory_order_release);
    }

    for (TapBinding &binding : slot.bindings) {
        if (!binding.tap)
            continue;
        SourceTap &tap = *binding.tap;
        const std::int64_t switchNs = tap.switchNs.load(std::memory_order_acquire);
        if (isSet(switchNs) && nowNs - switchNs >= kStaleScheduleNs) {
            tap.preRamp.store(tap.postRamp.load(std::memory_order_relaxed), std::memory_order_relaxed);
            tap.switchNs.store(SourceTap::kNoTime, std::memory_order_release);
        }
        const std::int64_t startNs = tap.startNs.load(std::memory_order_acquire);
        if (isSet(startNs) && nowNs - startNs >= kStaleScheduleNs)
            tap.startNs.store(SourceTap::kNoTime, std::memory_order_release);
    }
}

void Engine::reportDecodeFailures()
{
    for (workpool::Pumpable *job : m_decodePool->takeFailed()) {
        SourceSlot *owner = nullptr;
        SourceFeeder *feeder = nullptr;
        for (auto &slot : m_slots) {
            if (!slot || !slot->isLoaded())
                continue;
            for (TapBinding &binding : slot->bindings) {
                if (binding.feeder && binding.feeder.get() == job) {
                    owner = slot.get();
                    feeder = binding.feeder.get();
                    break;
                }
            }
            if (owner)
                break;
        }
        if (!owner)
            continue;
        m_decodePool->remove(job);
        if (owner->failed)
            continue;
        owner->failed = true;
        for (TapBinding &binding : owner->bindings) {
            if (binding.tap)
                binding.tap->active.store(false, std::memory_order_release);
            binding.resumePending = false;
        }
        owner->finished = true;
        owner->rewindPending.store(false, std::memory_order_release);
        const std::string &error = feeder->lastError();
        raiseEvent(EngineEvent::Kind::DecodeFailed, owner->handle, -1, error.empty() ? "decode failed" : error);
    }
}

} // namespace audioengine
