#include "modules/core/crash/SentryTypes.h"

#include <cstring>

QString sentryVendorText(quint32 vendorId)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(vendorId, 4, 16, QLatin1Char('0')).toUpper();
}

QVariantMap sentryGpuContext(const SentryGpuInfo &gpu)
{
    return {
        {QStringLiteral("name"), gpu.name},
        {QStringLiteral("memory_size"), qint64(gpu.memoryBytes >> 20)},
        {QStringLiteral("vendor_id"), sentryVendorText(gpu.vendorId)},
        {QStringLiteral("driver_version"), gpu.driverVersion},
    };
}

QList<QPair<QString, QString>> sentryGpuTags(const SentryGpuInfo &gpu)
{
    return {
        {QStringLiteral("gpu.selection"), gpu.selection},
        {QStringLiteral("gpu.integrated"), gpu.integrated ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("gpu.vendor"), sentryVendorText(gpu.vendorId)},
        {QStringLiteral("gpu.driver"), gpu.driverVersion},
    };
}

QList<QPair<QString, QString>> sentryDecodeTags(const QList<SentryDecodePath> &paths)
{
    QList<QPair<QString, QString>> tags;
    if (paths.isEmpty())
        return tags;

    int bestTier = 0; // 0: no path has a usable tier
    for (const SentryDecodePath &entry : paths) {
        QString key = QStringLiteral("decode.") + entry.codec;
        if (entry.tenBit)
            key += QStringLiteral("_10bit");
        tags.append({key, entry.path});
        if (entry.tier >= 1 && (bestTier == 0 || entry.tier < bestTier))
            bestTier = entry.tier;
    }
    tags.append({QStringLiteral("gpu.decode_tier"), QString::number(bestTier)});
    return tags;
}

bool sentryKeepsLogBreadcrumb(QtMsgType type, const char *category)
{
    if (type == QtDebugMsg)
        return false;
    if (!category)
        return true;
    if (std::strcmp(category, "hvx.av.ffmpeg") != 0)
        return true;
    return type == QtCriticalMsg || type == QtFatalMsg;
}
