#pragma once

#include "engine/audioengine/PlayheadSample.h"
#include "engine/timeline/PresentedSpan.h"

#include <cstdint>
#include <vector>

namespace audioengine {

// Cuts what a source's tap played into presented spans: which media range
// was heard during which media-clock interval, and why each stretch ended.
// The control thread feeds it one playhead sample per pass; a span ends when
// the media jumps (loop back, skipped section), consumption restarts, the
// presentation stalls or moves, or it has run 250 ms (the next span carries
// on). One per source slot; control thread only. Spans go into a list the
// caller reserves, so feeding a sample does not allocate in normal use.
class SpanTracker
{
public:
    struct Point
    {
        std::int64_t frame = 0;
        std::int64_t mediaNs = 0;
        std::int64_t clockNs = 0;
    };

    // Extends, cuts or closes the open span with one sample taken at media
    // clock time `nowNs`; finished spans are appended to `out`.
    void observe(const PlayheadSample &sample, std::int64_t nowNs, std::vector<timeline::PresentedSpan> &out);

    // The open span starts at `point`.
    void openAt(const Point &point);
    // Ends the open span at `point`; appended only when it lasted on the
    // media clock. The span is closed either way.
    void closeAt(const Point &point, timeline::SpanEnd end, std::vector<timeline::PresentedSpan> &out);
    // Ends the open span at the last heard point and forgets everything, so
    // the next sample starts afresh.
    void close(timeline::SpanEnd end, std::vector<timeline::PresentedSpan> &out);

    bool isOpen() const { return m_open; }
    bool isStarted() const { return m_started; }

private:
    bool m_open = false;
    bool m_started = false;
    std::int64_t m_lastOriginNs = kUnknownOriginNs;
    Point m_start;
    Point m_last;
    std::int64_t m_anchorFrame = 0;
    std::int64_t m_anchorNs = 0;
    std::int32_t m_tempoPercent = 100;
    std::int32_t m_pass = 0;
};

} // namespace audioengine
