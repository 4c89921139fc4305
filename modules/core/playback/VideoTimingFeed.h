#pragma once

#include "engine/bridge/PassSpan.h"
#include "modules/core/playback/SourceTiming.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace engine {

class SourceTimingStatus;

// Turns the video reports of one source (presented positions, announced and
// known ends, its end, pausing) into that source's timing. Reports for
// another source id are ignored; once ended, nothing changes the timing.
class VideoTimingFeed : public QObject
{
    Q_OBJECT

public:
    using PassSpanLookup = std::function<std::optional<engine::PassSpan>(const QString &sourceId)>;

    VideoTimingFeed(PassSpanLookup passSpanFor, SourceTimingStatus *status, SourceTiming::Kind kind,
                    QObject *parent = nullptr);

    void onPresentedPosition(const QString &sourceId, qint64 ptsNs);
    void setPaused(bool paused);
    void onEnded(const QString &sourceId);
    void onEnding(const QString &sourceId, qint64 atNs);
    void onEndKnown(const QString &sourceId, qint64 atNs);

    const SourceTiming &timing() const { return m_timing; }

private:
    bool mine(const QString &sourceId) const;
    bool ended() const { return m_timing.state == SourceTiming::Ended; }
    void publish();

    PassSpanLookup m_passSpanFor;
    SourceTimingStatus *m_status;
    SourceTiming m_timing;
    std::optional<engine::PassSpan> m_cachedSpan;
    qint64 m_lastPtsNs = -1;
    qint64 m_firstPtsNs = -1;
};

} // namespace engine
