#pragma once

namespace engine {

// False when HVX_VIDEO_FORCE_SOFTWARE is set (to anything): video is then
// decoded in software everywhere.
bool videoHardwareDecodeAllowed();

} // namespace engine
