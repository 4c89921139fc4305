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
};

} // namespace engine
