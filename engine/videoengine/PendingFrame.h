#pragma once

#include <cstdint>

namespace videoengine {

// What a queue snapshot tells a renderer about one queued entry; the picture
// itself stays queued until taken by its token.
struct PendingFrame
{
    std::uint64_t token = 0;
    std::int64_t presentNs = 0;   // due time on the media clock
    std::uint8_t field = 0;       // 0 progressive, 1 first field, 2 second field
    std::uint64_t frameSequence = 0; // shared by both fields of one picture
};

} // namespace videoengine
