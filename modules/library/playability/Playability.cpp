#include "modules/library/playability/Playability.h"

#include <QDateTime>
#include <QFileInfo>

namespace playability {

bool isFlaggedPath(const QString &pathName)
{
    return pathName == QLatin1String("CpuDecode") || pathName == QLatin1String("CpuConvert")
           || pathName == QLatin1String("CpuReadback");
}

QString cacheKey(qint64 size, qint64 modifiedSeconds)
{
    return QStringLiteral("%1-%2").arg(size).arg(modifiedSeconds);
}

bool optimizedNameMatches(const QString &path, qint64 size, qint64 modifiedSeconds)
{
    if (path.isEmpty())
        return false;
    const QString ending = QLatin1Char('-') + cacheKey(size, modifiedSeconds) + QStringLiteral(".mov");
    return QFileInfo(path).fileName().endsWith(ending, Qt::CaseSensitive);
}

QString playbackFile(const QString &sourcePath, const QString &optimizedPath)
{
    if (optimizedPath.isEmpty())
        return sourcePath;
    const QFileInfo source(sourcePath);
    if (!source.exists() || !QFileInfo::exists(optimizedPath))
        return sourcePath;
    const qint64 modified = source.lastModified().toSecsSinceEpoch();
    return optimizedNameMatches(optimizedPath, source.size(), modified) ? optimizedPath : sourcePath;
}

} // namespace playability
