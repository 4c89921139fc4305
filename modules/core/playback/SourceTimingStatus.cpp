#include "modules/core/playback/SourceTimingStatus.h"

#include <QPointer>

namespace engine {

SourceTimingStatus::SourceTimingStatus(QString sourceId, QObject *parent)
    : QObject(parent)
    , m_sourceId(std::move(sourceId))
{
}

void SourceTimingStatus::update(const SourceTiming &timing)
{
    if (timing == m_timing)
        return;
    const bool endsNow = timing.state == SourceTiming::Ended && m_timing.state != SourceTiming::Ended;
    m_timing = timing;
    // A receiver may destroy this status when it sees the change.
    QPointer<SourceTimingStatus> alive(this);
    emit timingChanged();
    if (alive && endsNow)
        emit ended();
}

} // namespace engine
