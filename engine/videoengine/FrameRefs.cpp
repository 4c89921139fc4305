#include "engine/videoengine/FrameRefs.h"

#include "engine/codec/VideoFrameRef.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace videoengine {

bool holdsPicture(const codec::VideoFrameRef &frame)
{
    return frame.frame != nullptr && frame.frame->buf[0] != nullptr;
}

codec::VideoFrameRef sharePicture(const codec::VideoFrameRef &frame)
{
    codec::VideoFrameRef copy;
    if (frame.empty())
        return copy;
    copy.adopt(frame.frame);
    copy.presentationNs = frame.presentationNs;
    copy.timelineNs = frame.timelineNs;
    copy.fieldScan = frame.fieldScan;
    return copy;
}

} // namespace videoengine
