#pragma once

#include "modules/core/playback/PlaybackEvent.h"
#include "modules/core/playback/SpanRouter.h"

#include <QList>
#include <QString>

#include <functional>

class PlaybackEventBus;

// The play bookkeeping a playing feature's show core embeds: opens and
// closes plays, stamps them in wall-clock time and routes presented spans
// to them. Without a bus it still hands out ids and binds plays, but
// nothing is emitted.
//
// Used only on its core's thread.
class PlayRows
{
public:
    PlayRows(PlaybackSource source, std::function<qint64()> clockNowNs, std::function<qint64(qint64)> toWallMs);

    void setBus(PlaybackEventBus *bus) { m_bus = bus; }
    PlaybackEventBus *bus() const { return m_bus; }
    PlaybackSource source() const { return m_source; }

    // Wall-clock ms of a media-clock time; below 1 means now.
    qint64 stampMs(qint64 atNs);
    QString open(const QString &sourceKey, const QString &mediaEntryId, const QList<QString> &canvasIds, qint64 atNs,
                 const QString &section);
    // atMs is already a wall-clock time. playedOut: the play ended because
    // its media did, which its late spans may show.
    void close(const QString &playId, const QString &mediaEntryId, const QList<QString> &canvasIds, qint64 atMs,
               PlaybackStopReason reason, bool unconfirmed, bool playedOut = false);
    void interrupt(const QString &playId, PlaybackInterruption interruption, qint64 atMs);
    void resume(const QString &playId, qint64 atMs);

    SpanRouter &router() { return m_router; }
    const SpanRouter &router() const { return m_router; }

private:
    PlaybackSource m_source;
    PlaybackEventBus *m_bus = nullptr;
    std::function<qint64()> m_clockNowNs;
    std::function<qint64(qint64)> m_toWallMs;
    // One conversion remembered, so that rows stamped at one media time
    // carry exactly the same wall time.
    qint64 m_memoNs = 0;
    qint64 m_memoMs = 0;
    bool m_memoValid = false;
    SpanRouter m_router;
};
