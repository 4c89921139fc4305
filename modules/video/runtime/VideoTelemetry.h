#pragma once

#include "engine/gpu/GpuTypes.h"
#include "modules/core/crash/SentryTypes.h"

#include <QList>
#include <QStringList>

#include <optional>

// GPU and decode facts the crash reporter attaches at start-up.
namespace video {

SentryGpuInfo sentryGpuInfo(const gpu::GpuSelection &selection);

// Names of the platform's adapters other than the selected one, in platform
// order.
QStringList otherGpuNames(const std::optional<gpu::GpuSelection> &selection);

// One entry per codec of the hardware decode report.
QList<SentryDecodePath> decodePaths();

} // namespace video
