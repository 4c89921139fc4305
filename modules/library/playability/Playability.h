#pragma once

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

// Which file plays for an entry, and whether a stored play path needs
// attention. No store access here.
namespace playability {

// Optimize states as stored in media_entries.optimize_state (NULL: none).
inline constexpr QLatin1String kQueued("queued");
inline constexpr QLatin1String kDone("done");
inline constexpr QLatin1String kFailed("failed");
inline constexpr QLatin1String kUnsupported("unsupported");

// The paths that decode or convert on the CPU: "CpuDecode", "CpuConvert" and
// "CpuReadback", compared exactly.
bool isFlaggedPath(const QString &pathName);

// "<size in bytes>-<modification time in whole seconds since the epoch>".
QString cacheKey(qint64 size, qint64 modifiedSeconds);

// True when the file name of an optimized copy ends with "-", the cache key of
// this size and time, and ".mov". The media id in front is not compared.
bool optimizedNameMatches(const QString &path, qint64 size, qint64 modifiedSeconds);

// The optimized copy when it exists and was made for the source file as it is
// now; the source otherwise (no copy, either file missing, or a source edited
// since the copy was made).
QString playbackFile(const QString &sourcePath, const QString &optimizedPath);

} // namespace playability
