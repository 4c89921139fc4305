#pragma once

#include "modules/core/playback/PlaybackEvent.h"

#include <QObject>
#include <QString>

// The relay that carries plays from the features that play media to proof
// of play. It holds nothing: the show cores emit on it from the show thread
// and receivers elsewhere get the signals queued, in the order emitted.
class PlaybackEventBus : public QObject
{
    Q_OBJECT

public:
    explicit PlaybackEventBus(QObject *parent = nullptr);

signals:
    void itemStarted(const PlaybackEvent &ev);
    void itemStopped(const PlaybackEvent &ev);
    void itemSpan(const QString &playId, const QString &canvasId, const PlaybackSpan &span);
    void itemInterrupted(const QString &playId, PlaybackInterruption reason, qint64 wallMs);
    void itemResumed(const QString &playId, qint64 wallMs);
};
