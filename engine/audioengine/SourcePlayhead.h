#pragma once

#include <cstdint>

namespace audioengine {

// Where a loaded source is, as its reader on the facade's thread sees it.
struct SourcePlayhead
{
    // Audible media position; -1 when not known.
    std::int64_t positionNs = -1;
    std::int64_t durationNs = -1;
    // Current cue section; -1 when not known.
    std::int32_t section = -1;
    std::int32_t loopIteration = 0;
    // The position comes from a resolved playhead.
    bool valid = false;
    bool inLoopSection = false;

    friend bool operator==(const SourcePlayhead &, const SourcePlayhead &) = default;
};

} // namespace audioengine
