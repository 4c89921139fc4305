#pragma once

namespace codec {
class VideoFrameRef;
}

namespace video {

class YuvVideoMaterial;

// Makes `material` show `frame`: hardware frames are wrapped in place when
// their surface allows it, read back otherwise; software frames are packed
// into a luma and an interleaved chroma plane (or converted to NV12 first).
// True when the material shows the frame (or already did); false leaves the
// material's previous picture. Render thread only.
bool uploadVideoFrame(const codec::VideoFrameRef &frame, YuvVideoMaterial *material);

namespace detail {

// How the read-back path copies a hardware frame into memory (by default
// codec::transferHardwareFrame). Without a GPU nothing here can read a real
// surface back, so tests put a double in; returns the one replaced.
using HardwareTransfer = bool (*)(const codec::VideoFrameRef &frame, codec::VideoFrameRef &out);
HardwareTransfer setHardwareTransfer(HardwareTransfer transfer);

} // namespace detail
} // namespace video
