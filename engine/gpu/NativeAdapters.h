#pragma once

#include "engine/gpu/GpuTypes.h"

#include <optional>
#include <vector>

// The platform layer behind adapter selection: which adapters the system
// lists, the shared video device and what it reports when it is removed.
// Linux: the console renders through Qt's default device and lists no
// adapters, so there is no shared device, no removal data and no memory
// figures; callers take their "no adapter" paths.
namespace gpu {

namespace detail {
// The platform's adapters in platform order.
std::vector<GpuAdapter> enumerateNativeAdapters();
} // namespace detail

// Handle of the device shared by decode and rendering, or null.
void *sharedVideoDevice();

bool sharedVideoDeviceWasRemoved();

// Asks the platform for device-removal diagnostics; true when they are on.
bool enableRemovalDiagnostics();

std::optional<DeviceRemoval> sharedVideoDeviceRemoval();

std::optional<VideoMemory> videoMemory();

} // namespace gpu
