#pragma once

namespace video {

// How a material's current picture reached the GPU.
enum class UploadPath : int {
    None = 0,
    Native = 1,    // hardware frame wrapped in place
    Readback = 2,  // hardware frame copied to memory, then uploaded
    Direct = 3,    // software frame uploaded from its own planes
    Converted = 4, // software frame converted to NV12 first
};

} // namespace video
