#pragma once

#include "engine/codec/FfmpegOwners.h"
#include "engine/codec/VideoDecoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace codec {

// How a live encoder is set up.
struct VideoEncoderConfig
{
    std::int32_t width = 0;   // even, at least 16
    std::int32_t height = 0;  // even, at least 16
    std::int32_t fps = 0;     // positive; also the encoder's frame rate (fps/1)
    std::int32_t bitrate = 0; // bits per second, positive
    std::int32_t gop = 0;     // key frame interval in pictures; 0 or less: fps (one second)
    HardwarePreference preference = HardwarePreference::Auto;
    std::string encoder;      // hardware encoder to try first; empty: the platform's
};

// The layout of a picture handed to VideoEncoder::encode.
enum class SourcePixels : std::int32_t {
    // A luma plane of `height` rows followed directly by an interleaved Cb/Cr
    // plane of `height`/2 rows, both with the same row stride.
    Nv12 = 0,
};

// One access unit as it leaves the encoder.
struct EncodedUnit
{
    std::vector<std::uint8_t> bytes; // the H.264 data of one or more packets
    std::int64_t ptsNs = 0;          // of the first packet
    bool keyframe = false;           // the first packet is a key frame
};

// A GPU picture lent to the caller to render into (surface mode).
struct EncodeSurface
{
    void *texture = nullptr;       // the native picture
    std::int32_t subresource = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    OwnedFrame frame;              // the hardware frame holding the picture
    void *fence = nullptr;         // to wait for before encoding; none here
    std::uint64_t fenceValue = 0;
};

} // namespace codec
