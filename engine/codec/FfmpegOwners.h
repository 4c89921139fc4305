#pragma once

#include <memory>

struct AVFrame;
struct AVPacket;

// Owners of FFmpeg frames and packets, for queues and vectors that hand them
// from one stage to the next.
namespace codec {

struct FrameDeleter
{
    void operator()(AVFrame *frame) const;
};

struct PacketDeleter
{
    void operator()(AVPacket *packet) const;
};

using OwnedFrame = std::unique_ptr<AVFrame, FrameDeleter>;
using OwnedPacket = std::unique_ptr<AVPacket, PacketDeleter>;

} // namespace codec
