#pragma once

#include "engine/codec/VideoFrameRef.h"
#include "engine/videoengine/LiveAudio.h"

#include <cstdint>

namespace videoengine {

// One decoded live picture. The live source overwrites its presentation
// stamp and field scan.
struct LiveFrame
{
    codec::VideoFrameRef frame;
    // On one continuous time line of the producer; kNoSourceNs when none.
    std::int64_t sourceNs = kNoSourceNs;
    // Nominal frame period; 0 or less when not given.
    std::int64_t periodNs = 0;
};

} // namespace videoengine
