#include "engine/videoengine/PresentationJournal.h"

#include <algorithm>
#include <utility>

namespace videoengine {

std::int64_t PresentationJournal::pauseToleranceNs() const
{
    return std::max(2 * m_presentStepNs, kMinPauseToleranceNs);
}

std::int64_t PresentationJournal::jumpToleranceNs() const
{
    return std::max(m_presentStepNs + m_presentStepNs / 2, kMinJumpToleranceNs);
}

void PresentationJournal::onTake(std::uint64_t sequence, std::int64_t mediaNs, std::int64_t presentNs)
{
    if (!m_hasLast) {
        m_open = true;
        m_hasLast = true;
        m_spanStartMediaNs = mediaNs;
        m_spanStartPresentNs = presentNs;
    } else {
        if (sequence == m_lastSequence)
            return;
        if (!m_open) {
            openAt(mediaNs, presentNs);
        } else {
            const std::int64_t dMedia = mediaNs - m_lastMediaNs;
            const std::int64_t dPresent = presentNs - m_lastPresentNs;
            bool ends = false;
            timeline::SpanEnd end = timeline::SpanEnd::Continues;
            if (dMedia < 0) {
                ends = true;
                end = timeline::SpanEnd::Rewound;
            } else if (dMedia == 0) {
                if (dPresent > pauseToleranceNs()) {
                    ends = true;
                    end = timeline::SpanEnd::Stalled;
                } else if (dPresent > 0) {
                    m_presentStepNs = dPresent;
                }
            } else if (dPresent - dMedia > pauseToleranceNs()) {
                ends = true;
                end = timeline::SpanEnd::Stalled;
            } else if (dMedia - dPresent > jumpToleranceNs()) {
                ends = true;
                end = timeline::SpanEnd::Skipped;
            } else if (dPresent > 0) {
                m_mediaStepNs = dMedia;
                m_presentStepNs = dPresent;
            }
            if (ends) {
                closeAfterLast(end);
                openAt(mediaNs, presentNs);
            }
        }
        if (presentNs - m_spanStartPresentNs >= kCutNs) {
            closeAt(mediaNs, presentNs, timeline::SpanEnd::Continues);
            openAt(mediaNs, presentNs);
        }
    }
    m_lastSequence = sequence;
    m_lastMediaNs = mediaNs;
    m_lastPresentNs = presentNs;
    m_takenSinceDrain = true;
}

void PresentationJournal::closeAfterLast(timeline::SpanEnd end)
{
    closeAt(m_lastMediaNs + m_mediaStepNs, m_lastPresentNs + m_presentStepNs, end);
}

void PresentationJournal::closeAt(std::int64_t mediaEndNs, std::int64_t presentEndNs, timeline::SpanEnd end)
{
    if (m_open && presentEndNs > m_spanStartPresentNs) {
        if (m_completed.size() >= kMaxCompleted)
            m_completed.pop_front();
        timeline::PresentedSpan span;
        span.sourceStartNs = m_spanStartMediaNs;
        span.sourceEndNs = std::max(mediaEndNs, m_spanStartMediaNs);
        span.presentedStartNs = m_spanStartPresentNs;
        span.presentedEndNs = presentEndNs;
        span.end = end;
        m_completed.push_back(span);
    }
    m_open = false;
}

void PresentationJournal::close(timeline::SpanEnd end)
{
    if (m_hasLast)
        closeAfterLast(end);
    m_open = false;
    m_hasLast = false;
    m_mediaStepNs = 0;
    m_presentStepNs = 0;
    m_takenSinceDrain = false;
    m_takeSeen = false;
}

void PresentationJournal::openAt(std::int64_t mediaNs, std::int64_t presentNs)
{
    m_open = true;
    m_spanStartMediaNs = mediaNs;
    m_spanStartPresentNs = presentNs;
}

std::vector<timeline::PresentedSpan> PresentationJournal::drain(std::int64_t nowNs)
{
    // A renderer running late takes pictures whose due times all lie behind
    // now; while it keeps taking them the span goes on. A take seen here came
    // after the drain before, so that drain's time stands for it.
    if (std::exchange(m_takenSinceDrain, false) && m_drained) {
        m_takeSeen = true;
        m_takenByNs = m_lastDrainNs;
    }
    m_drained = true;
    m_lastDrainNs = nowNs;
    const std::int64_t lastSignNs = m_takeSeen ? std::max(m_lastPresentNs, m_takenByNs) : m_lastPresentNs;
    // Closing a span of one picture would record nothing and lose it.
    if (m_open && m_presentStepNs > 0 && nowNs - lastSignNs > pauseToleranceNs())
        closeAfterLast(timeline::SpanEnd::Stalled);
    std::vector<timeline::PresentedSpan> spans(m_completed.begin(), m_completed.end());
    m_completed.clear();
    return spans;
}

} // namespace videoengine
