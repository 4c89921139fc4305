#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <cstdint>

// The feature that played a media item; stored with every play.
enum class PlaybackSource : std::int32_t {
    HotButton = 0,
    PerimeterRotation = 1,
    Sequence = 2,
};

enum class PlaybackStopReason : std::int32_t {
    Stopped = 0,
    SlotEnded = 1,
    Covered = 2,
    Paused = 3,
};

enum class PlaybackInterruption : std::int32_t {
    Covered = 0, // another claim covered the play's output
    Paused = 1,
};

// The start or the stop of one play.
struct PlaybackEvent
{
    QString playId;
    QString mediaEntryId;
    QList<QString> canvasIds;
    PlaybackSource source = PlaybackSource::HotButton;
    qint64 atMs = 0; // wall clock, ms since the epoch (UTC)
    QString section; // the playing feature's sub-target; empty in stop events
    PlaybackStopReason reason = PlaybackStopReason::Stopped;
    // No renderer confirmed the time: the current time stands in.
    bool unconfirmed = false;

    bool operator==(const PlaybackEvent &) const = default;
};

// One stretch of a play a renderer presented. The end kind is the engine's
// presented-span end code; a span cut at a play's close ends as stopped.
struct PlaybackSpan
{
    qint64 mediaInNs = 0;
    qint64 mediaOutNs = 0;
    qint64 startMs = 0; // wall clock, ms since the epoch
    qint64 stopMs = 0;
    qint32 endKind = 6;

    bool operator==(const PlaybackSpan &) const = default;
};

Q_DECLARE_METATYPE(PlaybackEvent)
Q_DECLARE_METATYPE(PlaybackSpan)
Q_DECLARE_METATYPE(PlaybackInterruption)
