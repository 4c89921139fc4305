#pragma once

#include "engine/timeline/PresentedSpan.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace videoengine {

// Turns the pictures a renderer actually takes into presented spans: which
// stretch of the media was on screen over which stretch of the media clock,
// and why each stretch ended. Proof of play reads what was shown, not what
// was decoded. No lock: its queue's mutex guards it.
class PresentationJournal
{
public:
    static constexpr std::size_t kMaxCompleted = 512;
    static constexpr std::int64_t kCutNs = 250'000'000;
    static constexpr std::int64_t kMinPauseToleranceNs = 100'000'000;
    static constexpr std::int64_t kMinJumpToleranceNs = 20'000'000;

    // A picture was taken for presentation. The second field of the picture
    // taken last (same sequence) changes nothing.
    void onTake(std::uint64_t sequence, std::int64_t mediaNs, std::int64_t presentNs);
    // Ends the open span at the end of the last picture and forgets it, so
    // the next take starts afresh.
    void close(timeline::SpanEnd end);
    // Records the open span as ending at this point (when it has a length).
    void closeAt(std::int64_t mediaEndNs, std::int64_t presentEndNs, timeline::SpanEnd end);
    void openAt(std::int64_t mediaNs, std::int64_t presentNs);
    // Ends an open span as stalled once its last picture is older than the
    // pause tolerance and nothing was taken for as long either, as far as
    // the drains saw; then hands over every completed span, oldest first. A
    // span of one picture has no length yet and stays open for the next take.
    std::vector<timeline::PresentedSpan> drain(std::int64_t nowNs);

    bool isOpen() const { return m_open; }

private:
    std::int64_t pauseToleranceNs() const;
    std::int64_t jumpToleranceNs() const;
    void closeAfterLast(timeline::SpanEnd end);

    bool m_open = false;
    bool m_hasLast = false;
    std::uint64_t m_lastSequence = 0;
    std::int64_t m_spanStartMediaNs = 0;
    std::int64_t m_spanStartPresentNs = 0;
    std::int64_t m_lastMediaNs = 0;
    std::int64_t m_lastPresentNs = 0;
    std::int64_t m_mediaStepNs = 0;
    std::int64_t m_presentStepNs = 0;
    // Whether a picture was taken since the last drain, and when that drain
    // ran; a take came no earlier than the drain before the one that saw it.
    bool m_takenSinceDrain = false;
    bool m_drained = false;
    std::int64_t m_lastDrainNs = 0;
    // The earliest the last take seen by a drain can have come.
    bool m_takeSeen = false;
    std::int64_t m_takenByNs = 0;
    std::deque<timeline::PresentedSpan> m_completed;
};

} // namespace videoengine
