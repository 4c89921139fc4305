#include "engine/codec/VideoFrameRef.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <utility>

namespace codec {

VideoFrameRef::~VideoFrameRef()
{
    av_frame_free(&frame);
}

VideoFrameRef::VideoFrameRef(VideoFrameRef &&other) noexcept
    : frame(std::exchange(other.frame, nullptr)),
      presentationNs(other.presentationNs),
      timelineNs(other.timelineNs),
      fieldScan(other.fieldScan)
{
}

VideoFrameRef &VideoFrameRef::operator=(VideoFrameRef &&other) noexcept
{
    if (this != &other) {
        av_frame_free(&frame);
        frame = std::exchange(other.frame, nullptr);
        presentationNs = other.presentationNs;
        timelineNs = other.timelineNs;
        fieldScan = other.fieldScan;
    }
    return *this;
}

void VideoFrameRef::adopt(const AVFrame *source)
{
    // Adopting our own frame must not free it before the new reference is
    // taken: reference it first, then drop the old one.
    AVFrame *fresh = nullptr;
    if (source) {
        fresh = av_frame_alloc();
        if (fresh && av_frame_ref(fresh, source) < 0)
            av_frame_free(&fresh);
    }
    av_frame_free(&frame);
    frame = fresh;
}

void VideoFrameRef::reset()
{
    av_frame_free(&frame);
    presentationNs = 0;
    timelineNs = 0;
    fieldScan = FieldScan{};
}

} // namespace codec
