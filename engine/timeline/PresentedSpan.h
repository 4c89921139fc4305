#pragma once

#include <cstdint>

namespace timeline {

// Why a presented span ended. The values are stored and compared across the
// engine and the facade, so they never change.
enum class SpanEnd : std::int32_t {
    // Playback went back in the media, as at a loop back.
    Looped = 0,
    // Playback jumped forward in the media (a section was skipped).
    Skipped = 1,
    // The presentation broke off or moved (a stall, a moved origin, another
    // tap taking over).
    Interrupted = 2,
    // Consumption began again from an emptied ring, as after a seek.
    Restarted = 3,
    // The span reached its longest length and the next span carries on.
    Gap = 4,
    // The source played out.
    Finished = 5,
    // A stop, a rewind, an unload or the release of the source.
    Stopped = 6,

    // The same values as the video side names them: a picture queue's
    // presentation journal reports what was on screen, not what was heard.
    Rewound = Looped,       // the media position went backwards
    Stalled = Interrupted,  // the presentation stopped advancing
    Flushed = Restarted,    // the picture queue was flushed (a seek)
    Continues = Gap,        // a periodic cut of a span that goes on
};

// One stretch of a source that was heard without a break: which media range
// (the source's own time) and when (media-clock time). Only spans whose
// presented interval is not empty are ever reported.
struct PresentedSpan
{
    std::int64_t sourceStartNs = 0;
    std::int64_t sourceEndNs = 0;
    std::int64_t presentedStartNs = 0;
    std::int64_t presentedEndNs = 0;
    SpanEnd end = SpanEnd::Looped;

    friend bool operator==(const PresentedSpan &, const PresentedSpan &) = default;
};

} // namespace timeline
