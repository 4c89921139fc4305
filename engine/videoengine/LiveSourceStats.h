#pragma once

#include "engine/videoengine/LiveAudioStage.h"

#include <cstdint>
#include <string>

namespace videoengine {

// What a live source has seen, for the health views. A default record is a
// source that has received nothing.
struct LiveSourceStats
{
    std::int64_t framesReceived = 0;
    std::int64_t anchors = 0;
    std::int64_t duplicatesDropped = 0;
    std::int64_t lastFrameWallNs = 0;
    std::int64_t periodNs = 0;
    std::int64_t leadNs = 0; // the lead used for the last picture
    std::int32_t requiredDepth = 0;
    std::int64_t fallbackShown = 0;
    std::int64_t producerDrops = 0;
    std::int64_t jitterNs = 0;
    std::int64_t driftPpb = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool interlaced = false;
    bool topFieldFirst = true;
    std::int32_t fieldMode = 0;
    std::int64_t fieldRateUnknown = 0;
    bool hardwareFrames = false;
    std::int32_t timingMode = 2; // Arrival
    std::int32_t producerStatus = 0;
    std::string statusText;
    std::int32_t statusReason = 0;
    LiveAudioStage::Stats audio;
};

} // namespace videoengine
