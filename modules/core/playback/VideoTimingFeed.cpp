#include "modules/core/playback/VideoTimingFeed.h"

#include "modules/core/playback/SourceTimingStatus.h"

#include <algorithm>

namespace engine {

VideoTimingFeed::VideoTimingFeed(PassSpanLookup passSpanFor, SourceTimingStatus *status, SourceTiming::Kind kind,
                                 QObject *parent)
    : QObject(parent)
    , m_passSpanFor(std::move(passSpanFor))
    , m_status(status)
{
    m_timing.kind = kind;
}

bool VideoTimingFeed::mine(const QString &sourceId) const
{
    return m_status && sourceId == m_status->sourceId();
}

void VideoTimingFeed::publish()
{
    if (m_status)
        m_status->update(m_timing);
}

void VideoTimingFeed::onPresentedPosition(const QString &sourceId, qint64 ptsNs)
{
    if (!mine(sourceId) || ended())
        return;
    if (!m_cachedSpan && m_passSpanFor) {
        // Asked until it answers: the span is often reported after the
        // first pictures.
        m_cachedSpan = m_passSpanFor(sourceId);
        if (m_cachedSpan) {
            m_timing.lengthNs = m_cachedSpan->endNs - m_cachedSpan->startNs;
            m_timing.passCount = m_cachedSpan->passes;
        }
    }
    if (m_timing.kind == SourceTiming::Kind::LiveStream) {
        if (m_firstPtsNs < 0)
            m_firstPtsNs = ptsNs;
        m_timing.positionNs = ptsNs - m_firstPtsNs;
    } else {
        if (m_lastPtsNs >= 0 && ptsNs < m_lastPtsNs)
            ++m_timing.iteration;
        const qint64 spanStartNs = m_cachedSpan ? m_cachedSpan->startNs : 0;
        m_timing.positionNs = std::max<qint64>(ptsNs - spanStartNs, 0);
    }
    m_lastPtsNs = ptsNs;
    if (m_timing.state != SourceTiming::Paused)
        m_timing.state = SourceTiming::Playing;
    publish();
}

void VideoTimingFeed::setPaused(bool paused)
{
    if (ended())
        return;
    m_timing.state = paused ? SourceTiming::Paused : SourceTiming::Playing;
    publish();
}

void VideoTimingFeed::onEnded(const QString &sourceId)
{
    if (!mine(sourceId))
        return;
    m_timing.state = SourceTiming::Ended;
    publish();
}

void VideoTimingFeed::onEnding(const QString &sourceId, qint64 atNs)
{
    if (!mine(sourceId) || ended())
        return;
    m_timing.endNs = atNs;
    m_timing.endExact = false;
    publish();
}

void VideoTimingFeed::onEndKnown(const QString &sourceId, qint64 atNs)
{
    if (!mine(sourceId) || ended())
        return;
    m_timing.endNs = atNs;
    m_timing.endExact = true;
    publish();
}

} // namespace engine
