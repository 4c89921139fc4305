#include "engine/codec/SurfaceDescription.h"

#include "engine/codec/VideoFrameRef.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace codec {

SurfaceDescription describeSurface(const VideoFrameRef &frame)
{
    SurfaceDescription description;
    const AVFrame *source = frame.frame;
    // Hardware frames carry their surface in the buffers, not in data[0].
    if (!source || !source->buf[0] || !source->hw_frames_ctx) {
        description.reason = PlaybackReason::NoSurface;
        return description;
    }
    // The renderer samples only the platform's native pixel buffers. This
    // platform has none: a hardware frame here is a VAAPI surface whose
    // fourth data pointer is a surface id, not a pointer, so it must not be
    // read as a buffer. Such frames are read back instead.
    description.reason = PlaybackReason::NoNativePath;
    return description;
}

} // namespace codec
