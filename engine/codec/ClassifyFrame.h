#pragma once

namespace codec {

class VideoDecoder;
class VideoFrameRef;
struct PlaybackVerdict;

// The verdict for one decoded frame of an open decoder: which path the
// picture takes to the screen and why it does not take a better one.
PlaybackVerdict classifyFrame(const VideoFrameRef &frame, const VideoDecoder &decoder);

} // namespace codec
