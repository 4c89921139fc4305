#pragma once

#include <QSize>
#include <QString>
#include <QtGlobal>

#include <optional>

// The small JPEG pictures the library screens show for videos and images.
// Stateless: every call opens and closes what it reads, and logs nothing; a
// failure is only its result, and never touches a thumbnail already there.
class ThumbnailGenerator
{
public:
    // Every thumbnail fits this box with its source's aspect ratio kept.
    static constexpr QSize kThumbnailMaxSize{1280, 90};
    static constexpr int kJpegQuality = 85;

    // The source's width and height are reported through `sourceSize` when
    // given, as soon as they are known.
    static bool generateFromImage(const QString &sourcePath, const QString &thumbnailPath,
                                  const QSize &box = kThumbnailMaxSize, QSize *sourceSize = nullptr);
    // Decodes in software, from the frame at or after seekTarget(), or the
    // last one when the video ends before it.
    static bool generateFromVideo(const QString &sourcePath, const QString &thumbnailPath,
                                  const QSize &box = kThumbnailMaxSize, QSize *sourceSize = nullptr);

    // Where a video's thumbnail is taken from, by the container's duration
    // (0 or less: unknown): a tenth of it but at least a second, the first
    // frame of a clip no longer than a second (none: no seek), and a second
    // when the duration is unknown.
    static std::optional<qint64> seekTarget(qint64 durationNs);

    // An existing thumbnail that is too small for its source, or unreadable.
    // No file: false (making a first one is the caller's decision).
    static bool needsRegeneration(const QString &thumbnailPath, const QSize &sourceSize);

    // The size of the file's video stream; -1 x -1 when it has none.
    static QSize probeVideoSize(const QString &path);

    // "<folder>/<id>_thumb.jpg" and "<folder>/<id>_thumb_v2.jpg".
    static QString cachePathForEntry(const QString &mediaId, const QString &folder);
    static QString regeneratedPathForEntry(const QString &mediaId, const QString &folder);
    static bool isRegeneratedPath(const QString &path);
};
