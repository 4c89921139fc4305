#pragma once

#include <cstdint>

namespace gpu {

// The graphics device a compositor renders with, as a value that can be
// handed to a video encoder. The pointers are opaque native handles.
struct NativeDevice
{
    std::int32_t kind = 0;         // 0: none or a backend without native sharing; 1: Metal
    void *device = nullptr;        // the native device
    void *commandQueue = nullptr;  // the native command queue
};

} // namespace gpu
