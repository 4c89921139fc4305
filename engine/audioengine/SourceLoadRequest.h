#pragma once

#include "engine/timeline/CuePoint.h"

#include <cstdint>
#include <string>
#include <vector>

namespace audioengine {

// What a caller loads as one media source.
struct SourceLoadRequest
{
    // A local media file.
    std::string path;
    // The buses to play on, in order; unknown and repeated ids are skipped.
    std::vector<std::string> busIds;
    // 0 or less: not known (the file's cue-out is reported instead).
    std::int64_t durationNs = 0;
    // Linear gain of the source.
    float trimGain = 1.0f;
    std::int32_t tempoPercent = 100;
    std::vector<timeline::CuePoint> cues;
    // The caller adds whole-clip loop cues itself when this is set.
    bool wholeClipLoop = false;
    // 1 plays once, below 1 repeats without end, n > 1 plays a loop n times.
    std::int32_t playCount = 1;
    // Non-zero for a live source: it has no future to decode ahead into.
    std::int32_t live = 0;
};

} // namespace audioengine
