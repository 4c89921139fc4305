#pragma once

#include "engine/timeline/CuePoint.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rt {
class SpscRing;
}

namespace videoengine {

// What a file video source plays and where its sound goes.
struct VideoSourceConfig
{
    std::string path;          // a local path (the caller turns "file:" URIs into paths)
    std::int64_t durationNs = 0; // 0 or less: the container's duration
    std::vector<timeline::CuePoint> cues;
    // How often the playable range plays: 0 and 1 once, negative endlessly.
    std::int32_t passes = 1;
    // Above 0: shown for exactly this long (a still repeated, a clip restarted).
    std::int64_t stillNs = 0;
    std::vector<rt::SpscRing *> audioRings;
    std::int32_t sampleRate = 0; // 0: no audio
    std::int32_t channels = 2;   // must equal the rings' channel count
    // Opens the audio decoder although no rings are given yet, because they
    // follow through attachAudioRings.
    bool decodeAudioWithoutRings = false;
    bool hardwareDecode = true;
    // Once, when the last picture of the play has been handed to the sink.
    std::function<void()> onPictureEnding;
    // Once per open or seek, when the first picture is ready.
    std::function<void()> onFirstFrame;
};

} // namespace videoengine
