// Live input statistics for the streams strip: picture sizes and the rate
// warning of each stream against the canvases' presentation cadences.
#include "src/InitSequence.h"

#include "engine/video/VideoEngine.h"

engine::LiveInputStats InitSequence::liveStatsFor(const QString &inputId) const
{
    return askLiveStats(m_liveStats, m_videoEngine, const_cast<InitSequence *>(this), inputId);
}

QSize InitSequence::streamFrameSize(const QString &streamId) const
{
    // No stream is configured until the stream configuration exists; it
    // then answers the size of liveStatsFor("stream:" + id).
    Q_UNUSED(streamId);
    return {-1, -1};
}

QString InitSequence::streamRateWarning(const QString &streamId) const
{
    // As above: with the stream configuration it compares the stream's
    // feedRateHz with the enabled canvases' cadences
    // (streamRateWarningText).
    Q_UNUSED(streamId);
    return {};
}
