#pragma once

#include "engine/codec/VideoFrameRef.h"

#include <cstdint>

namespace videoengine {

// Where decoded pictures go, each with the media-clock time at which it is
// due. Pictures travel by reference: a sink never copies pixels.
class FrameSink
{
public:
    virtual ~FrameSink() = default;

    virtual void push(codec::VideoFrameRef frame, std::int64_t ptsNs) = 0;
    virtual void flush() = 0;
    // How many more pictures the sink takes now.
    virtual std::int32_t writableFrames() const = 0;
    // Whether anybody currently reads the sink.
    virtual bool consuming() const = 0;
    // Asks the sink to hold at least this many pictures.
    virtual void setCapacity(int frames) = 0;
    // Pictures that failed to reach the screen.
    virtual std::uint64_t uploadFailures() const = 0;
};

} // namespace videoengine
