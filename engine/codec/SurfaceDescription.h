#pragma once

#include "engine/codec/PlaybackReason.h"

#include <cstdint>

namespace codec {

class VideoFrameRef;

// Whether a hardware frame's surface can be sampled as a luma and a chroma
// texture, and how.
struct SurfaceDescription
{
    bool sampleable = false;
    bool tenBit = false;
    bool fullRange = false;
    std::int32_t lumaWidth = 0;
    std::int32_t lumaHeight = 0;
    std::int32_t chromaWidth = 0;
    std::int32_t chromaHeight = 0;
    PlaybackReason reason = PlaybackReason::None;
};

// Runs for every presented frame: allocates nothing. Only a platform pixel
// buffer can be sampled natively; any other hardware frame (here: VAAPI,
// whose fourth data pointer is a surface id, not a pointer) is described as
// not sampleable with `NoNativePath`, without touching that pointer.
SurfaceDescription describeSurface(const VideoFrameRef &frame);

} // namespace codec
