#pragma once

namespace codec {

class VideoFrameRef;

// Copies a hardware frame into a new software frame in `out` (FFmpeg picks
// the software format), for a renderer that cannot sample the surface.
// `out` is emptied first; false (and `out` empty) for a software frame or
// when the copy fails.
bool transferHardwareFrame(const VideoFrameRef &frame, VideoFrameRef &out);

} // namespace codec
