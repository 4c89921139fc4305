#pragma once

#include "engine/codec/FieldScan.h"

#include <cstdint>

struct AVFrame;

namespace codec {

// An owning reference to one decoded picture (a hardware surface or software
// planes) with its times. It holds its own AVFrame whose buffers are
// reference-counted by FFmpeg, so it may be handed from the decode thread to
// the render thread while other references keep the picture alive.
class VideoFrameRef
{
public:
    VideoFrameRef() = default;
    ~VideoFrameRef();

    VideoFrameRef(const VideoFrameRef &) = delete;
    VideoFrameRef &operator=(const VideoFrameRef &) = delete;

    // Hands the frame over (the source is left empty) and copies the rest.
    VideoFrameRef(VideoFrameRef &&other) noexcept;
    VideoFrameRef &operator=(VideoFrameRef &&other) noexcept;

    // Drops the current frame, then takes a new reference to `source`'s
    // buffers. A null source, or a failing allocation or reference, leaves
    // the reference empty. Times and field scan are left as they are.
    void adopt(const AVFrame *source);

    // Frees the frame, zeroes both times and restores the default field scan.
    void reset();

    bool empty() const { return frame == nullptr; }

    AVFrame *frame = nullptr;        // owned; null when empty
    std::int64_t presentationNs = 0; // the frame's time in its media
    std::int64_t timelineNs = 0;     // when its owner shows it
    FieldScan fieldScan;
};

} // namespace codec
