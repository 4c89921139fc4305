#include "modules/library/playability/Playability.h"

#include "engine/codec/OptimizeCanHelp.h"
#include "engine/codec/PlaybackVerdict.h"
#include "engine/gpu/GpuSelection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

namespace playability {

namespace {

QString utf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString tr(const char *text)
{
    return QCoreApplication::translate("Playability", text);
}

bool isHighBitDepth(const QString &pixelFormat)
{
    static const QRegularExpression expression(QStringLiteral("p(9|10|12|14|16)|p01[06]|y21[026]"));
    return expression.match(pixelFormat).hasMatch();
}

} // namespace

QString currentAdapterKey()
{
    const std::optional<gpu::GpuAdapter> adapter = gpu::selectedGpuAdapter();
    return adapter ? utf8(adapter->name) : QStringLiteral("default");
}

QString pathLabel(const QString &pathName)
{
    static const struct
    {
        const char *name;
        const char *label;
    } labels[] = {
        {"ZeroCopy", QT_TRANSLATE_NOOP("Playability", "GPU, zero copy")},
        {"GpuCopy", QT_TRANSLATE_NOOP("Playability", "GPU, one copy")},
        {"CpuReadback", QT_TRANSLATE_NOOP("Playability", "GPU decode, CPU copy")},
        {"CpuDecode", QT_TRANSLATE_NOOP("Playability", "CPU decode")},
        {"CpuConvert", QT_TRANSLATE_NOOP("Playability", "CPU decode and convert")},
        {"Still", QT_TRANSLATE_NOOP("Playability", "Still image")},
        {"Unknown", QT_TRANSLATE_NOOP("Playability", "Not determined")},
    };
    for (const auto &entry : labels) {
        if (pathName == QLatin1String(entry.name))
            return tr(entry.label);
    }
    return pathName;
}

QString reexportAdvice(const codec::PlaybackVerdict &verdict, bool optimizable)
{
    if (optimizable || !isFlaggedPath(QString::fromLatin1(codec::playbackPathName(verdict.path))))
        return QString();
    if (isHighBitDepth(utf8(verdict.pixelFormat)))
        return tr("10-bit video: re-export as 8-bit H.264 4:2:0.");
    const QString size = QStringLiteral("%1x%2").arg(verdict.width).arg(verdict.height);
    using codec::PlaybackReason;
    if (verdict.reason == PlaybackReason::OddSize || verdict.width % 2 != 0 || verdict.height % 2 != 0)
        return tr("Odd frame size %1: re-export at an even size.").arg(size);
    switch (verdict.reason) {
    case PlaybackReason::CodecNotAllowListed:
    case PlaybackReason::NoHardwareDecoder:
    case PlaybackReason::NoHardwareProfile:
    case PlaybackReason::SizeRefused:
        return tr("%1 is outside what this GPU decodes: re-export it at a size it decodes.").arg(size);
    case PlaybackReason::DecodePathSoftware:
        return tr("This machine decodes %1 in software.").arg(utf8(verdict.codec).toUpper());
    default:
        return tr("Re-export as H.264, 8-bit 4:2:0.");
    }
}

StoredVerdict fromVerdict(const codec::PlaybackVerdict &verdict, const QString &adapterKey)
{
    StoredVerdict stored;
    stored.path = QString::fromLatin1(codec::playbackPathName(verdict.path));
    stored.reason = QString::fromLatin1(codec::playbackReasonName(verdict.reason));
    stored.detail = utf8(verdict.detail);
    stored.adapter = adapterKey;
    stored.codec = utf8(verdict.codec);
    stored.profile = utf8(verdict.profile);
    stored.pixelFormat = utf8(verdict.pixelFormat);
    stored.optimizable = codec::optimizeCanHelp(verdict);
    stored.advice = reexportAdvice(verdict, stored.optimizable);
    return stored;
}

QString optimizedFileName(const QString &mediaId, qint64 size, qint64 modifiedSeconds)
{
    return mediaId + QLatin1Char('-') + cacheKey(size, modifiedSeconds) + QStringLiteral(".mov");
}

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
