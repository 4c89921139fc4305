#pragma once

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

namespace codec {
struct PlaybackVerdict;
}

// How this computer plays a file, in the form the library stores and shows,
// and which file plays for an entry. No store access here; safe on any thread.
namespace playability {

// A playback verdict as the playback_* columns hold it. The time of the
// check travels beside it.
struct StoredVerdict
{
    QString path;
    QString reason;
    QString detail;
    // The graphics adapter key the verdict was taken on.
    QString adapter;
    QString codec;
    QString profile;
    QString pixelFormat;
    // Empty when there is none.
    QString advice;
    bool optimizable = false;
};

// Optimize states as stored in media_entries.optimize_state (NULL: none).
inline constexpr QLatin1String kQueued("queued");
inline constexpr QLatin1String kDone("done");
inline constexpr QLatin1String kFailed("failed");
inline constexpr QLatin1String kUnsupported("unsupported");

// The paths that decode or convert on the CPU: "CpuDecode", "CpuConvert" and
// "CpuReadback", compared exactly.
bool isFlaggedPath(const QString &pathName);

// The selected graphics adapter's name, or "default" when none is selected.
// A verdict taken under another key counts as not checked here.
QString currentAdapterKey();

// What the screens call a play path ("GPU, zero copy" ...); a name the table
// does not know is shown as it is.
QString pathLabel(const QString &pathName);

// What the operator could do about a slow path; empty when an optimized copy
// would help or the path needs no attention.
QString reexportAdvice(const codec::PlaybackVerdict &verdict, bool optimizable);

// The stored form of a probe's verdict, taken under `adapterKey`.
StoredVerdict fromVerdict(const codec::PlaybackVerdict &verdict, const QString &adapterKey);

// "<size in bytes>-<modification time in whole seconds since the epoch>".
QString cacheKey(qint64 size, qint64 modifiedSeconds);

// "<media id>-<cache key>.mov": the name of an entry's optimized copy.
QString optimizedFileName(const QString &mediaId, qint64 size, qint64 modifiedSeconds);

// True when the file name of an optimized copy ends with "-", the cache key of
// this size and time, and ".mov". The media id in front is not compared.
bool optimizedNameMatches(const QString &path, qint64 size, qint64 modifiedSeconds);

// The optimized copy when it exists and was made for the source file as it is
// now; the source otherwise (no copy, either file missing, or a source edited
// since the copy was made).
QString playbackFile(const QString &sourcePath, const QString &optimizedPath);

} // namespace playability
