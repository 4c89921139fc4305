#include "engine/audioengine/SourceSlot.h"

#include "engine/audioengine/PlayheadMap.h"
#include "engine/audioengine/SourceFeeder.h"

namespace audioengine {

void SourceFeederDeleter::operator()(SourceFeeder *feeder) const
{
    delete feeder;
}

void PlayheadMapDeleter::operator()(PlayheadMap *map) const
{
    delete map;
}

void Engine::SourceSlot::clearContents()
{
    path.clear();
    busIds.clear();
    knownDurationNs = 0;
    trimGain = 1.0f;
    tempoPercent = 100;
    cues.clear();
    wholeClipLoop = false;
    playCount = 1;
    live = 0;
    durationNs.store(-1, std::memory_order_release);
    bindings.clear();
    finished = false;
    failed = false;
    rewindPending.store(false, std::memory_order_release);
    rewindAtNs = kNoSchedule;
    cueInNs = 0;
    spanSource = kInvalidSource;
    spanTap = nullptr;
    transportCommands = 0;
}

void Engine::SourceSlot::reset()
{
    clearContents();
    opening.reset();
    state.store(Free, std::memory_order_release);
}

} // namespace audioengine
