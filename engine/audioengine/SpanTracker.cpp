#include "engine/audioengine/SpanTracker.h"

#include "engine/audioengine/PlayheadMap.h"

#include <algorithm>

namespace audioengine {
namespace {

// Longer than this without progress or without a usable sample, and the
// presentation counts as broken off.
constexpr std::int64_t kStallNs = 100'000'000;
// Spans are cut at this length so proof of play arrives while a long source
// is still playing.
constexpr std::int64_t kLongestSpanNs = 250'000'000;
// Anchors within this of where the old mapping leads count as continuous.
constexpr std::int64_t kAnchorSlackNs = 1'000'000;

std::int64_t distance(std::int64_t a, std::int64_t b)
{
    return a > b ? a - b : b - a;
}

} // namespace

void SpanTracker::openAt(const Point &point)
{
    m_open = true;
    m_start = point;
}

void SpanTracker::closeAt(const Point &point, timeline::SpanEnd end, std::vector<timeline::PresentedSpan> &out)
{
    if (m_open && m_start.clockNs < point.clockNs)
        out.push_back({m_start.mediaNs, point.mediaNs, m_start.clockNs, point.clockNs, end});
    m_open = false;
}

void SpanTracker::close(timeline::SpanEnd end, std::vector<timeline::PresentedSpan> &out)
{
    if (m_started)
        closeAt(m_last, end, out);
    m_open = false;
    m_started = false;
    m_lastOriginNs = kUnknownOriginNs;
    m_start = Point{};
    m_last = Point{};
    m_anchorFrame = 0;
    m_anchorNs = 0;
    m_tempoPercent = 100;
    m_pass = 0;
}

void SpanTracker::observe(const PlayheadSample &sample, std::int64_t nowNs,
                          std::vector<timeline::PresentedSpan> &out)
{
    using timeline::SpanEnd;

    if (!sample.valid || sample.originNs == kUnknownOriginNs) {
        if (m_open && m_started && nowNs - m_last.clockNs > kStallNs)
            closeAt(m_last, SpanEnd::Interrupted, out);
        return;
    }

    const std::int64_t f = sample.framesConsumed;
    const auto clock = [&sample](std::int64_t frame) {
        return sample.originNs + PlayheadMap::framesToNs(frame, sample.sampleRate);
    };

    const bool wasStarted = m_started;
    if (m_started) {
        if (f < m_last.frame) {
            closeAt(m_last, SpanEnd::Restarted, out);
            m_started = false;
        } else if (f > m_last.frame && m_open && m_lastOriginNs != kUnknownOriginNs
                   && distance(sample.originNs, m_lastOriginNs)
                          > std::max<std::int64_t>(sample.toleranceNs, kAnchorSlackNs)) {
            closeAt(m_last, SpanEnd::Interrupted, out);
        }
    }
    // The first sample after a start has no last frame to stand still at, so
    // its origin is the one later samples are measured against.
    if (!wasStarted || f != m_last.frame)
        m_lastOriginNs = sample.originNs;

    const Point anchor{sample.anchorFrame, sample.anchorNs, clock(sample.anchorFrame)};
    const bool anchorChanged = sample.anchorFrame != m_anchorFrame || sample.pass != m_pass;
    const auto takeAnchor = [this, &sample] {
        m_anchorFrame = sample.anchorFrame;
        m_anchorNs = sample.anchorNs;
        m_tempoPercent = sample.tempoPercent;
        m_pass = sample.pass;
    };

    if (!m_started) {
        takeAnchor();
        if (sample.anchorFrame > f)
            m_last = Point{f, sample.positionNs, clock(f)};
        else
            m_last = anchor;
        m_started = true;
    } else if (anchorChanged) {
        if (!m_open && f != m_last.frame && sample.anchorFrame >= m_last.frame)
            openAt(Point{m_last.frame, m_last.mediaNs, clock(m_last.frame)});

        // Where the old mapping puts the new anchor frame.
        const std::int64_t expected =
            m_anchorNs + PlayheadMap::framesToNs((sample.anchorFrame - m_anchorFrame) * m_tempoPercent,
                                                 sample.sampleRate)
                             / 100;
        const bool continuous = sample.pass <= m_pass && sample.anchorNs >= expected - kAnchorSlackNs;
        if ((continuous && sample.anchorNs <= expected + kAnchorSlackNs) || !m_open) {
            if (!m_open && sample.anchorFrame >= m_last.frame)
                m_last = anchor;
        } else {
            closeAt(Point{sample.anchorFrame, expected, anchor.clockNs},
                    continuous ? SpanEnd::Skipped : SpanEnd::Looped, out);
            openAt(anchor);
            m_last = anchor;
        }
        takeAnchor();
    }

    if (f == m_last.frame) {
        if (m_open && nowNs - m_last.clockNs > kStallNs)
            closeAt(m_last, SpanEnd::Interrupted, out);
        return;
    }

    if (!m_open)
        openAt(Point{m_last.frame, m_last.mediaNs, clock(m_last.frame)});
    if (m_last.clockNs - m_start.clockNs >= kLongestSpanNs) {
        closeAt(m_last, SpanEnd::Gap, out);
        openAt(m_last);
    }
    m_last = Point{f, sample.positionNs, clock(f)};
}

} // namespace audioengine
