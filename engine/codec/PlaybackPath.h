#pragma once

#include <cstdint>

namespace codec {

// How a video file reaches the screen. The names are the stored form of a
// verdict: they must never change.
enum class PlaybackPath : std::int32_t {
    ZeroCopy = 0,    // hardware decode; the surface is sampled directly
    GpuCopy = 1,     // hardware decode; one GPU copy before sampling
    CpuReadback = 2, // hardware decode; copied back to system memory and uploaded
    CpuDecode = 3,   // software decode; planes uploaded as they are
    CpuConvert = 4,  // software decode; converted to NV12 on the CPU
    Still = 5,       // decoded once, uploaded once
    Unknown = 6,     // not determined
};

// The name of the value ("ZeroCopy" ...); "?" for any other value.
const char *playbackPathName(PlaybackPath path);

} // namespace codec
