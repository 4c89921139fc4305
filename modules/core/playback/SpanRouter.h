#pragma once

#include "modules/core/playback/PlaybackEvent.h"

#include <QList>
#include <QMultiHash>
#include <QString>

class PlaybackEventBus;

// Turns presented spans of a source into spans of the plays bound to it,
// each clipped to the part that belongs to the play. Presentation reports
// lag behind the show, so closed plays stay reachable for a while and still
// get the part of a late span that falls before their close.
//
// Used only on its owner's thread; not locked.
class SpanRouter
{
public:
    struct Bound
    {
        QString playId;
        qint64 openMs = 0;
    };

    struct Retired
    {
        QString sourceKey;
        QString playId;
        qint64 closedMs = 0;
        // Closed because its media played out, not cut off.
        bool playedOut = false;
    };

    static constexpr int kMaxRetired = 256;
    // A retired play stays routable until a span starts this long after its close.
    static constexpr qint64 kRetiredKeepMs = 5000;
    // A played-out play closes when its output switched away, never before
    // its last picture ended; its finished span can still come out a little
    // past the close, because the two ends reach wall-clock time through
    // separate conversions that each round by up to a millisecond or so.
    // That much overhang is not a cut.
    static constexpr qint64 kPlayedOutSlackMs = 4;

    void bind(const QString &sourceKey, const QString &playId, qint64 openMs);
    void bind(const QString &sourceKey, const QString &playId);
    void unbindPlay(const QString &playId, qint64 closedMs, bool playedOut = false);
    void unbindPlay(const QString &playId);
    // Drops the key's plays without retiring them: their later spans are lost.
    void unbindSource(const QString &sourceKey);
    QList<QString> playsFor(const QString &sourceKey) const;
    void forward(PlaybackEventBus *bus, const QString &sourceKey, const QString &canvasId,
                 const PlaybackSpan &span);

    const QList<Retired> &retiredPlays() const { return m_retired; }

private:
    QMultiHash<QString, Bound> m_bound;
    QList<Retired> m_retired; // oldest first
};

// The media position at wall time `atMs` inside a span, by linear
// interpolation, truncated toward zero.
qint64 mediaAtMs(const PlaybackSpan &span, qint64 atMs);
