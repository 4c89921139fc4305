#pragma once

#include <cstdint>
#include <string>

// What every part of the codec layer shares about a chosen stream, and the
// one way it turns FFmpeg error codes into text.
namespace codec {

// The numbers of Video and Audio equal FFmpeg's media types.
enum class StreamKind : int {
    Video = 0,
    Audio = 1,
    None = 2,
};

// One stream a demuxer chose.
struct StreamInfo
{
    std::int32_t index = -1; // in the container; -1 when there is no such stream
    StreamKind kind = StreamKind::None;
    std::int64_t durationNs = 0; // 0 when unknown
    std::int32_t width = 0;      // coded size; video only
    std::int32_t height = 0;
    double frameRate = 0.0;      // video only; 0 when unknown
    std::string codecName;       // FFmpeg's name, "?" when it has none
};

// FFmpeg's own text for an error code. Failure texts of the codec layer are
// the failing call, ": " and this text.
std::string errString(int code);

} // namespace codec
