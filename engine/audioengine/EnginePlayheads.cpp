#include "engine/audioengine/Engine.h"

#include "engine/audioengine/DeviceNode.h"
#include "engine/audioengine/PlayheadMap.h"
#include "engine/audioengine/SourceFeeder.h"
#include "engine/audioengine/SourceSlot.h"
#include "engine/audioengine/SourceTap.h"
#include "engine/clk/ClockService.h"

#include <algorithm>

namespace audioengine {

namespace {
constexpr std::uint32_t kFresh = 4;
constexpr std::uint32_t kIndexMask = 3;
constexpr std::int64_t kMinToleranceNs = 1'000'000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
} // namespace

// --- playheads ------------------------------------------------------------------------

SourcePlayhead Engine::playhead(std::uint32_t handle)
{
    if (handle < 1 || handle > static_cast<std::uint32_t>(kSourceSlotCount))
        return {};
    SourceSlot *slot = m_slotViews[handle - 1].load(std::memory_order_acquire);
    if (!slot)
        return {};
    if (slot->playheadExchange.load(std::memory_order_acquire) & kFresh) {
        const std::uint32_t old = slot->playheadExchange.exchange(static_cast<std::uint32_t>(slot->playheadReader),
                                                                  std::memory_order_acq_rel);
        slot->playheadReader = static_cast<int>(old & kIndexMask);
    }
    return slot->playheads[static_cast<std::size_t>(slot->playheadReader)];
}

void Engine::writePlayhead(SourceSlot &slot, const SourcePlayhead &record)
{
    slot.playheads[static_cast<std::size_t>(slot.playheadWriter)] = record;
    const std::uint32_t old = slot.playheadExchange.exchange(static_cast<std::uint32_t>(slot.playheadWriter) | kFresh,
                                                             std::memory_order_acq_rel);
    slot.playheadWriter = static_cast<int>(old & kIndexMask);
}

void Engine::publishPlayheads()
{
    for (int i = 0; i < kSourceSlotCount; ++i) {
        const SourceSlot *slot = m_slots[static_cast<std::size_t>(i)].get();
        if (slot && slot->isLoaded() && !slot->opening)
            publishPlayhead(i);
    }
}

void Engine::publishPlayhead(int index)
{
    SourceSlot *slot = m_slots[static_cast<std::size_t>(index)].get();
    if (!slot || !slot->isLoaded())
        return;
    const auto handle = static_cast<std::uint32_t>(index + 1);
    SourcePlayhead record;
    record.durationNs = slot->durationNs.load(std::memory_order_relaxed);

    TapBinding *reference = referenceBinding(*slot);
    if (reference && reference->tap && reference->feeder && reference->playheadMap) {
        PlayheadSample sample;
        const bool consistent = readSpanSample(*reference, sample);
        record.loopIteration = sample.pass;
        if (sample.valid) {
            record.positionNs = std::max<std::int64_t>(0, sample.positionNs - sourceLeadNs(*reference));
            record.section = sample.section;
            record.valid = true;
            const auto &sections = reference->feeder->sections().sections();
            record.inLoopSection = sample.section >= 0 && sample.section < static_cast<int>(sections.size())
                                   && sections[static_cast<std::size_t>(sample.section)].kind == timeline::Section::kLoop;
        }
        followSpanReference(*slot, handle, *reference);
        if (consistent)
            feedSpans(*slot, handle, sample);
    }
    writePlayhead(*slot, record);
}

// --- presented spans ------------------------------------------------------------------

bool Engine::nextPresentedSpan(SourceSpanRecord &record)
{
    return m_spanQueue.pop(record);
}

std::uint64_t Engine::droppedPresentedSpans() const
{
    return m_droppedSpans.load(std::memory_order_acquire);
}

bool Engine::readSpanSample(TapBinding &binding, PlayheadSample &sample)
{
    const SourceTap &tap = *binding.tap;
    const std::int64_t zeroBefore = tap.frameZeroNs.load(std::memory_order_acquire);
    const std::int64_t consumed = tap.framesConsumed.load(std::memory_order_acquire);
    const std::int64_t zeroAfter = tap.frameZeroNs.load(std::memory_order_acquire);
    sample = binding.playheadMap->resolve(consumed);
    sample.framesConsumed = consumed;
    sample.originNs = zeroAfter;
    sample.sampleRate = binding.playheadMap->sampleRate();
    sample.toleranceNs = spanAnchorToleranceNs(binding);
    return zeroBefore == zeroAfter;
}

std::int64_t Engine::spanAnchorToleranceNs(const TapBinding &binding) const
{
    auto periodNs = [this](int index) -> std::int64_t {
        const DeviceNode *node = nodeAt(index);
        if (!node)
            return 0;
        const int last = node->lastBlockFrames.load(std::memory_order_relaxed);
        const std::int64_t frames = last > 0 ? last : std::max(m_options.blockFrames, node->maxFrames);
        const std::int64_t rate = std::max(node->sampleRate.load(std::memory_order_relaxed), 1);
        return frames * kNsPerSecond / rate;
    };
    const std::int64_t period =
        std::max(periodNs(binding.device), periodNs(m_primaryIndex.load(std::memory_order_acquire)));
    return std::max(2 * period, kMinToleranceNs);
}

void Engine::feedSpans(SourceSlot &slot, std::uint32_t handle, const PlayheadSample &sample)
{
    slot.spanSource = handle;
    slot.spanTracker.observe(sample, m_clock->mediaNowNs(), m_spanScratch);
    pushSpans(handle);
}

void Engine::followSpanReference(SourceSlot &slot, std::uint32_t handle, TapBinding &binding)
{
    if (slot.spanTap && slot.spanTap != binding.tap) {
        slot.spanTracker.close(timeline::SpanEnd::Interrupted, m_spanScratch);
        pushSpans(handle);
    }
    slot.spanTap = binding.tap;
}

void Engine::closeSpans(SourceSlot &slot, std::uint32_t handle, timeline::SpanEnd end)
{
    TapBinding *reference = referenceBinding(slot);
    if (reference && reference->playheadMap && reference->tap && reference->tap == slot.spanTap) {
        PlayheadSample sample;
        // The span reaches the last frame heard.
        if (readSpanSample(*reference, sample))
            slot.spanTracker.observe(sample, m_clock->mediaNowNs(), m_spanScratch);
    }
    slot.spanTracker.close(end, m_spanScratch);
    pushSpans(handle);
    slot.spanSource = kInvalidSource;
    slot.spanTap = nullptr;
}

void Engine::pushSpans(std::uint32_t handle)
{
    for (const timeline::PresentedSpan &span : m_spanScratch) {
        if (!m_spanQueue.push(SourceSpanRecord{handle, span}))
            m_droppedSpans.fetch_add(1, std::memory_order_acq_rel);
    }
    m_spanScratch.clear();
}

} // namespace audioengine
