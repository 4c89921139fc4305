#pragma once

#include "engine/codec/VideoFrameRef.h"

#include <cstdint>
#include <string>

namespace videoengine {

// Pictures a live source needs queued downstream: those covering the lead
// and the jitter (at least 4 ms), plus two; between 3 and 32. A period
// below 1 counts as 60 Hz.
std::int32_t liveRequiredDepth(std::int64_t leadNs, std::int64_t jitterNs, std::int64_t periodNs);

// A black limited-range BT.709 NV12 picture of at least 2 x 2; empty when it
// cannot be allocated.
codec::VideoFrameRef makeBlackFrame(int width, int height);

// The first picture of a file, still or clip; empty when there is none.
codec::VideoFrameRef decodeFirstFrame(const std::string &path);

} // namespace videoengine
