#include "modules/core/playback/AudioTimingFeed.h"

#include "modules/core/playback/SourceTimingStatus.h"

#include <algorithm>

namespace engine {

AudioTimingFeed::AudioTimingFeed(AudioReadout readout, SourceTimingStatus *status, QObject *parent)
    : QObject(parent)
    , m_readout(std::move(readout))
    , m_status(status)
{
}

void AudioTimingFeed::publish()
{
    if (m_status)
        m_status->update(m_timing);
}

void AudioTimingFeed::refresh()
{
    if (ended())
        return;
    const std::optional<engine::PassSpan> span = m_readout.passSpan ? m_readout.passSpan() : std::nullopt;
    // Truncated, not rounded: a position never reads ahead of the voice.
    qint64 positionNs = static_cast<qint64>(m_readout.position() * 1e9);
    if (span) {
        m_timing.lengthNs = span->endNs - span->startNs;
        m_timing.passCount = span->passes;
        positionNs -= span->startNs;
    } else {
        m_timing.lengthNs = 0;
        m_timing.passCount = 1;
    }
    m_timing.positionNs = std::max<qint64>(positionNs, 0);
    m_timing.iteration = m_readout.iteration();
    if (m_readout.isPlaying())
        m_timing.state = SourceTiming::Playing;
    else if (m_readout.isPaused())
        m_timing.state = SourceTiming::Paused;
    else
        m_timing.state = SourceTiming::Idle;
    publish();
}

void AudioTimingFeed::markEnded()
{
    if (m_readout.isPaused && m_readout.isPaused()) {
        refresh();
        return;
    }
    m_timing.state = SourceTiming::Ended;
    publish();
}

void AudioTimingFeed::onEndKnown(qint64 atNs)
{
    if (ended())
        return;
    m_timing.endNs = atNs;
    m_timing.endExact = true;
    publish();
}

} // namespace engine
