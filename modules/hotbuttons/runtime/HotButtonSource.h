#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// One thing a hot button plays: an audio file, a video file or still image
// from the media library, or a live input stream. A value; copies are
// independent. Its id is unique within its button and part of the ids of
// the claims the button makes.
struct HotButtonSource
{
    enum Kind { Audio = 0, Video = 1, Stream = 2 };

    int kind = Audio;
    QString id;
    // Audio and video sources; empty for streams.
    QString mediaEntryId;
    // Stream sources only.
    QString streamId;
    // Empty: no cue set.
    QString cueSetId;
    bool wholeClipLoop = false;
    // Audio sources only; 50 to 200 when read from JSON.
    int tempoPercent = 100;
    // Output keys a video or stream source shows on; audio plays on the
    // button's buses instead.
    QStringList targets;
    // 0 centre, 1 repeat, 2 stretch.
    int fit = 0;
    // For a still: 0 timed (shown for imageDurationMs), 1 held until stopped.
    int imageMode = 1;
    std::optional<int> imageDurationMs;

    // Whether this source can carry its button's sound: audio and streams
    // always, a video unless it is set up as a timed still.
    bool canProvideAudio() const;

    QJsonObject toJson() const;
    // Nothing when "kind" is not exactly "audio", "video" or "stream".
    static std::optional<HotButtonSource> fromJson(const QJsonObject &json);
    static QJsonArray listToJson(const QList<HotButtonSource> &sources);
    // The elements that read as a source, in array order; the rest are
    // skipped silently.
    static QList<HotButtonSource> listFromJson(const QJsonArray &array);

    friend bool operator==(const HotButtonSource &, const HotButtonSource &) = default;
};

Q_DECLARE_METATYPE(HotButtonSource)
