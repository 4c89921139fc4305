#pragma once

#include "engine/codec/FieldScan.h"
#include "engine/videoengine/Deinterlace.h"

#include <cstdint>

namespace videoengine {

struct FieldScanChoice
{
    codec::FieldScan scan;
    // The picture is interlaced but its rate is unknown, so its second field
    // cannot be timed: it is shown woven.
    bool rateUnknown = false;
};

// How an interlaced picture is split into fields (two entries in a frame
// queue, half a picture apart), or not.
FieldScanChoice resolveFieldScan(Deinterlace mode, bool interlaced, bool topFieldFirst,
                                 std::int64_t frameDurationNs);

// "bob", "adaptive", or "none" for anything else.
const char *fieldModeName(codec::FieldScan::Mode mode);

} // namespace videoengine
