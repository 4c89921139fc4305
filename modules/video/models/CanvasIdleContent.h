#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// What a canvas shows while nothing plays on it, and on which buses the
// sound of that content plays. A plain value.
struct CanvasIdleContent
{
    enum Kind : int {
        None = 0,  // black
        Image = 1, // a still
        Clip = 2,  // played in a loop
        Stream = 3 // a live input
    };

    int kind = None;
    QString mediaEntryId;
    QString streamId;
    // What a stream falls back on; same values as kind.
    int backupKind = None;
    QString backupMediaEntryId;
    QString backupStreamId;
    QStringList busIds;

    // All seven keys.
    QJsonObject toJson() const;
    // Missing or mistyped keys read as the defaults; never fails.
    static CanvasIdleContent fromJson(const QJsonObject &json);

    // "none", "image", "clip" or "stream"; a number outside 1..3 is "none".
    static QString kindWord(int kind);
    // The kind of one of the words above, compared exactly; anything else is
    // None.
    static int kindFromWord(const QString &word);

    friend bool operator==(const CanvasIdleContent &, const CanvasIdleContent &) = default;
};
