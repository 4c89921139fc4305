#include "modules/core/playback/PlayRows.h"

#include "modules/core/config/NewId.h"
#include "modules/core/playback/PlaybackEventBus.h"

PlayRows::PlayRows(PlaybackSource source, std::function<qint64()> clockNowNs, std::function<qint64(qint64)> toWallMs)
    : m_source(source)
    , m_clockNowNs(std::move(clockNowNs))
    , m_toWallMs(std::move(toWallMs))
{
}

qint64 PlayRows::stampMs(qint64 atNs)
{
    if (atNs < 1)
        atNs = m_clockNowNs ? m_clockNowNs() : 0;
    if (m_memoValid && atNs == m_memoNs)
        return m_memoMs;
    const qint64 ms = m_toWallMs ? m_toWallMs(atNs) : 0;
    m_memoNs = atNs;
    m_memoMs = ms;
    m_memoValid = true;
    return ms;
}

QString PlayRows::open(const QString &sourceKey, const QString &mediaEntryId, const QList<QString> &canvasIds,
                       qint64 atNs, const QString &section)
{
    const QString playId = newId();
    const qint64 wallMs = stampMs(atNs > 0 ? atNs : 0);
    m_router.bind(sourceKey, playId, wallMs);
    if (m_bus) {
        PlaybackEvent ev;
        ev.playId = playId;
        ev.mediaEntryId = mediaEntryId;
        ev.canvasIds = canvasIds;
        ev.source = m_source;
        ev.atMs = wallMs;
        ev.section = section;
        ev.reason = PlaybackStopReason::Stopped;
        ev.unconfirmed = atNs < 1;
        emit m_bus->itemStarted(ev);
    }
    return playId;
}

void PlayRows::close(const QString &playId, const QString &mediaEntryId, const QList<QString> &canvasIds,
                     qint64 atMs, PlaybackStopReason reason, bool unconfirmed, bool playedOut)
{
    if (playId.isEmpty())
        return;
    if (m_bus) {
        PlaybackEvent ev;
        ev.playId = playId;
        ev.mediaEntryId = mediaEntryId;
        ev.canvasIds = canvasIds;
        ev.source = m_source;
        ev.atMs = atMs;
        ev.reason = reason;
        ev.unconfirmed = unconfirmed;
        emit m_bus->itemStopped(ev);
    }
    // Kept routable: the spans of its last moments are still on their way.
    m_router.unbindPlay(playId, atMs, playedOut);
}

void PlayRows::interrupt(const QString &playId, PlaybackInterruption interruption, qint64 atMs)
{
    if (m_bus)
        emit m_bus->itemInterrupted(playId, interruption, atMs);
}

void PlayRows::resume(const QString &playId, qint64 atMs)
{
    if (m_bus)
        emit m_bus->itemResumed(playId, atMs);
}
