#include "engine/audioengine/Engine.h"

#include "engine/audioengine/BusMixer.h"
#include "engine/audioengine/DeviceNode.h"
#include "engine/audioengine/NullDeviceBackend.h"
#include "engine/clk/ClockService.h"
#include "engine/clk/WallClock.h"
#include "engine/clk/WideMath.h"
#include "engine/rt/RtGuard.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace audioengine {

namespace {
constexpr std::int64_t kUnity = 1'000'000'000;
constexpr std::int64_t kIdleStepNs = 20'000'000;
constexpr std::int64_t kReanchorLagNs = 1'000'000'000;
constexpr int kMaxCatchUpBlocks = 8;
constexpr std::int64_t kUnknownBlockTime = std::numeric_limits<std::int64_t>::max();

std::int64_t framesToNs(std::int64_t frames, int rate)
{
    return rate > 0 ? clk::wide::mulDiv(frames, kUnity, rate) : 0;
}
} // namespace

// --- device callbacks ----------------------------------------------------------------

void Engine::renderDeviceCallback(DeviceNode &node, float *out, int frames)
{
    rt::RtGuard guard;
    const int rate = node.sampleRate.load(std::memory_order_relaxed);
    const std::int64_t rendered = node.framesRendered.fetch_add(frames, std::memory_order_relaxed) + frames;
    node.lastBlockFrames.store(frames, std::memory_order_relaxed);

    std::int64_t ratio = kUnity;
    bool bypass = true;
    if (node.index == m_primaryIndex.load(std::memory_order_acquire)) {
        // The reference defines media time; it never corrects against it.
        node.resetDiscipline = true;
    } else if (node.discipline && node.resampler && rate >= 1) {
        const clk::TimeMap map = m_clock->timeMap();
        const std::int64_t now = m_wallClock->nowNs();
        const std::int64_t deviceNs = framesToNs(rendered, rate);
        const std::int64_t pulledNs = framesToNs(node.framesPulled.load(std::memory_order_relaxed), rate);
        if (map.state == clk::LockState::Failed) {
            // Correction stays off while the media clock has no timeline.
        } else if (map.generation != node.timeMapGeneration || node.resetDiscipline) {
            node.timeMapGeneration = map.generation;
            node.resetDiscipline = false;
            node.discipline->resetTo(deviceNs, now);
            node.resampler->reset();
        } else {
            ratio = node.discipline->update(deviceNs, pulledNs, now, map);
            bypass = !node.discipline->engaged();
        }
    }

    const bool direct = !node.mixer || node.mixer->channels() == 0 || bypass || frames > node.maxFrames
                        || !node.resampler;
    if (direct) {
        node.ratioPpb.store(kUnity, std::memory_order_relaxed);
        node.framesPulled.fetch_add(frames, std::memory_order_relaxed);
        renderNode(node, out, frames);
        if (node.resampler)
            node.resampler->primeFromBypass(out, frames);
        return;
    }

    node.ratioPpb.store(ratio, std::memory_order_relaxed);
    node.correctedBlocks.fetch_add(1, std::memory_order_relaxed);
    const int channels = node.mixer->channels();
    const int need = node.resampler->inputNeeded(frames, ratio);
    std::fill_n(node.scratch.begin(),
                std::min(node.scratch.size(), static_cast<std::size_t>(need) * static_cast<std::size_t>(channels)),
                0.0f);
    node.framesPulled.fetch_add(need, std::memory_order_relaxed);
    renderNode(node, node.scratch.data(), need);
    node.resampler->process(node.scratch.data(), need, out, frames, ratio);
}

// The media clock's audio anchor as this block sees it (two tries: a writer
// may be mid-update once).
void Engine::refreshNodeAnchor(DeviceNode &node)
{
    clk::AudioAnchor anchor;
    if (m_clock->tryReadAudioAnchor(anchor) || m_clock->tryReadAudioAnchor(anchor)) {
        node.anchorMediaNs = anchor.anchorMediaNs;
        node.anchorFrames = anchor.anchorFrames;
        node.anchorRate = anchor.sampleRate;
        node.anchorValid = true;
    }
}

void Engine::renderNode(DeviceNode &node, float *out, int frames)
{
    rt::RtGuard guard;
    const std::int64_t now = m_wallClock->nowNs();
    node.noteCallback(now);

    if (!node.mixer)
        return;

    refreshNodeAnchor(node);

    std::int64_t blockStartNs = kUnknownBlockTime;
    if (node.anchorValid) {
        const std::int64_t sinceAnchor = m_clock->framesRenderedNow() - node.anchorFrames;
        blockStartNs = node.anchorMediaNs;
        if (sinceAnchor >= 1 && node.anchorRate > 0)
            blockStartNs = clk::wide::addSat(blockStartNs, framesToNs(sinceAnchor, node.anchorRate));
        blockStartNs = clk::wide::addSat(blockStartNs, node.leadNs.load(std::memory_order_relaxed));
    }
    node.mixer->process(out, frames, blockStartNs);

    // Media time advances by a reference block once it has been mixed.
    if (node.index == m_primaryIndex.load(std::memory_order_acquire))
        m_clock->addRenderedBlock(frames);
}

// --- the pacer -------------------------------------------------------------------------

Engine::PacerState Engine::beginPacer() const
{
    PacerState state;
    state.blockFrames = std::max(1, m_options.blockFrames);
    const DeviceNode *silent = silentNode();
    const int rate = silent ? std::max(1, silent->sampleRate.load(std::memory_order_relaxed)) : kSilentSampleRate;
    state.periodNs = framesToNs(state.blockFrames, rate);
    const clk::TimeMap map = m_clock->timeMap();
    state.generation = map.generation;
    state.deadlineNs = clk::mediaForWall(map, m_wallClock->nowNs());
    return state;
}

void Engine::pacerLoop()
{
    PacerState state = beginPacer();
    while (!m_pacerStop.load(std::memory_order_acquire))
        pacerCycle(state);
}

void Engine::pacerCycle(PacerState &state)
{
    m_pacerCycles.fetch_add(1, std::memory_order_relaxed);
    if (m_options.sampleReferenceInPacer)
        m_clock->sampleReference();
    const clk::TimeMap map = m_clock->timeMap();

    const bool silentIsReference = m_primaryIndex.load(std::memory_order_acquire) == m_silentIndex;
    const bool pumping = m_silentInUse.load(std::memory_order_acquire) || silentIsReference;
    NullDeviceBackend *silent = m_silentBackend.load(std::memory_order_acquire);
    if (pumping && silent)
        silent->pump(state.blockFrames);

    if (silentIsReference && silent && map.state == clk::LockState::Free) {
        const std::int64_t expected = clk::mediaForWall(map, m_wallClock->nowNs());
        const std::int64_t counted =
            clk::audioPositionNs(map.mediaNsAtAnchor, map.framesAtAnchor, map.sampleRate, m_clock->framesRenderedNow());
        std::int64_t lag = expected - counted;
        if (lag > kReanchorLagNs) {
            // Too far behind to catch up block by block: start the steady
            // timeline afresh from here.
            m_clock->reanchorSteadyClock();
        } else {
            for (int extra = 0; extra < kMaxCatchUpBlocks && lag >= state.periodNs; ++extra) {
                silent->pump(state.blockFrames);
                lag -= state.periodNs;
            }
        }
    }

    if (map.state == clk::LockState::Failed) {
        m_wallClock->sleepUntil(m_wallClock->nowNs() + kIdleStepNs);
        return;
    }
    if (map.generation != state.generation) {
        state.deadlineNs = clk::mediaForWall(map, m_wallClock->nowNs());
        state.generation = map.generation;
    }
    const std::int64_t step = pumping ? state.periodNs : kIdleStepNs;
    state.deadlineNs += step;
    m_pacerDeadlineNs.store(state.deadlineNs, std::memory_order_relaxed);

    const std::int64_t wallDeadline = clk::wallForMedia(map, state.deadlineNs);
    const std::int64_t now = m_wallClock->nowNs();
    if (wallDeadline > now)
        m_wallClock->sleepUntil(std::min(now + 2 * step, wallDeadline));
    else
        state.deadlineNs = clk::mediaForWall(map, now);
}

} // namespace audioengine
