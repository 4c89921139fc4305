#include "engine/codec/TransferHardwareFrame.h"

#include "engine/codec/VideoFrameRef.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
}

#include <utility>

namespace codec {

bool transferHardwareFrame(const VideoFrameRef &frame, VideoFrameRef &out)
{
    // Built aside: `out` may be `frame` itself, and it ends up empty on failure.
    VideoFrameRef result;
    const AVFrame *source = frame.frame;
    // A hardware frame has buffers but no plane pointers in data[0].
    bool ok = source && source->buf[0] && source->hw_frames_ctx;
    AVFrame *copy = ok ? av_frame_alloc() : nullptr;
    ok = copy && av_hwframe_transfer_data(copy, source, 0) >= 0
         && av_frame_copy_props(copy, source) >= 0;
    if (ok) {
        result.frame = std::exchange(copy, nullptr);
        result.presentationNs = frame.presentationNs;
        result.timelineNs = frame.timelineNs;
    }
    av_frame_free(&copy);
    out = std::move(result);
    return ok;
}

} // namespace codec
