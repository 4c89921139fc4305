#pragma once

#include "engine/codec/FfmpegOwners.h"
#include "engine/codec/SwsFallback.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVFrame;

namespace codec::detail {

// Empty when pictures of this FFmpeg pixel format become 8-bit 4:2:0 without
// losing what the runtime plays today; otherwise the reason, for the operator.
std::string referenceRefusal(int pixelFormat);

// Turns every decoded source picture into the exact 8-bit 4:2:0 picture that
// is handed to the encoder, so that the encoder's input and the verifier's
// reference are one and the same picture. One object per transcode attempt;
// its conversion buffers are reused from picture to picture.
class ReferenceSource
{
public:
    // A new frame in `targetFormat` (NV12 or planar 4:2:0) holding `frame`'s
    // picture with its timestamp, duration, colour tags and aspect ratio;
    // null with the reason in lastError().
    OwnedFrame make(const AVFrame &frame, int targetFormat);

    const std::string &lastError() const { return m_lastError; }

private:
    SwsFallback m_fallback;
    std::vector<std::uint8_t> m_luma;
    std::vector<std::uint8_t> m_chroma; // interleaved Cb/Cr
    std::string m_lastError;
};

} // namespace codec::detail
