#include "modules/video/runtime/VideoTelemetry.h"

#include "engine/gpu/GpuSelection.h"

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
    // Filled from the codec layer's hardware decode report once it exists.
    return {};
}

} // namespace video
