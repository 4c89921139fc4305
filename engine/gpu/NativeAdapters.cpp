#include "engine/gpu/NativeAdapters.h"

namespace gpu {

namespace detail {
std::vector<GpuAdapter> enumerateNativeAdapters()
{
    return {};
}
} // namespace detail

void *sharedVideoDevice()
{
    return nullptr;
}

bool sharedVideoDeviceWasRemoved()
{
    return false;
}

bool enableRemovalDiagnostics()
{
    return false;
}

std::optional<DeviceRemoval> sharedVideoDeviceRemoval()
{
    return std::nullopt;
}

std::optional<VideoMemory> videoMemory()
{
    return std::nullopt;
}

} // namespace gpu
