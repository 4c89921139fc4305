#pragma once

#include <cstdint>

namespace engine {

// How the show wants one source played, given with its load. The audio side
// reads only the loop count; the other fields belong to the video engine and
// are kept alongside it.
struct SourcePlayback
{
    // 1 plays the file once; any other value loops the whole clip that many
    // times (below 1: without end).
    std::int32_t loopCount = 1;
    // Above 0: a still picture shown for exactly this long.
    std::int64_t stillNs = 0;
    // Keep the source and its last picture when playback ends.
    bool holdAtEnd = false;
};

} // namespace engine
