#pragma once

#include "engine/audioengine/Engine.h"
#include "engine/audioengine/SourcePlayhead.h"
#include "engine/audioengine/SpanTracker.h"
#include "engine/audioengine/TapBinding.h"
#include "engine/timeline/CuePoint.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audioengine {

class SourceLoadTicket;

// A media source loaded under a handle: what it plays, its tap bindings, its
// transport state, its published playhead and its presented-span state.
// Created on first use and kept for the engine's life. The control thread
// owns every field; the facade's thread reads only `state`, `durationNs` and
// the playhead publication.
struct alignas(64) Engine::SourceSlot
{
    enum State : std::uint8_t { Free = 0, Loaded = 1 };

    std::atomic<std::uint8_t> state{Free};
    std::uint32_t handle = kInvalidSource;

    // As loaded.
    std::string path;
    std::vector<std::string> busIds;
    std::int64_t knownDurationNs = 0;
    float trimGain = 1.0f;
    std::int32_t tempoPercent = 100;
    std::vector<timeline::CuePoint> cues;
    bool wholeClipLoop = false;
    std::int32_t playCount = 1;
    std::int32_t live = 0;

    // Reported duration; -1 while unknown.
    std::atomic<std::int64_t> durationNs{-1};
    std::vector<TapBinding> bindings;
    bool finished = false;
    bool failed = false;
    std::atomic<bool> rewindPending{false};
    std::int64_t rewindAtNs = kNoSchedule;
    // Where playback begins and where a stop rewinds to.
    std::int64_t cueInNs = 0;

    // The feeders of a load or reload are opening on decode workers: the
    // handle is taken but the source takes no commands yet.
    std::shared_ptr<SourceLoadTicket> opening;

    // Playhead publication: one writer (the control thread), one reader.
    std::array<SourcePlayhead, 3> playheads{};
    int playheadWriter = 0;
    int playheadReader = 1;
    std::atomic<std::uint32_t> playheadExchange{2};

    // Presented spans.
    SpanTracker spanTracker;
    std::uint32_t spanSource = kInvalidSource;
    const SourceTap *spanTap = nullptr;

    // Transport commands taken for this source since it was loaded.
    std::uint64_t transportCommands = 0;

    bool isLoaded() const { return state.load(std::memory_order_acquire) == Loaded; }
    // Back to a free slot; the caller has closed the bindings and spans.
    void reset();
    // Clears what a load fills, before the slot is filled again.
    void clearContents();
};

} // namespace audioengine
