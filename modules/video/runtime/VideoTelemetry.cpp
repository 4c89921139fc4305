#include "modules/video/runtime/VideoTelemetry.h"

#include "engine/codec/DecodePaths.h"
#include "engine/gpu/GpuSelection.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace video {

SentryGpuInfo sentryGpuInfo(const gpu::GpuSelection &selection)
{
    const gpu::GpuAdapter &adapter = selection.adapter;
    SentryGpuInfo info;
    info.name = QString::fromStdString(adapter.name);
    info.memoryBytes = adapter.dedicatedVideoMemory;
    info.integrated = adapter.integrated;
    info.vendorId = adapter.vendorId;
    info.driverVersion = QString::fromStdString(adapter.driverVersion);
    info.selection = QString::fromStdString(gpu::toString(selection.source));
    return info;
}

QStringList otherGpuNames(const std::optional<gpu::GpuSelection> &selection)
{
    QStringList names;
    for (const gpu::GpuAdapter &adapter : gpu::enumerateGpuAdapters()) {
        if (selection && adapter.luid == selection->adapter.luid)
            continue;
        names.append(QString::fromStdString(adapter.name));
    }
    return names;
}

QList<SentryDecodePath> decodePaths()
{
    const codec::HardwareDecodeReport report = codec::hardwareDecodeReport();
    QList<SentryDecodePath> paths;
    paths.reserve(static_cast<qsizetype>(report.entries.size()));
    for (const codec::DecodePathEntry &entry : report.entries) {
        SentryDecodePath path;
        path.codec = QString::fromUtf8(avcodec_get_name(static_cast<AVCodecID>(entry.codecId)));
        path.tenBit = entry.tenBit;
        path.tier = entry.tier;
        path.path = QString::fromLatin1(codec::decodePathName(entry.path));
        paths.append(path);
    }
    return paths;
}

} // namespace video
