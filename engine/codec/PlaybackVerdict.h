#pragma once

#include "engine/codec/PlaybackPath.h"
#include "engine/codec/PlaybackReason.h"

#include <cstdint>
#include <string>

namespace codec {

// How a video file reaches the screen and why, in one record. The library
// stores the path and reason names as the verdict's stored form.
struct PlaybackVerdict
{
    PlaybackPath path = PlaybackPath::Unknown;
    PlaybackReason reason = PlaybackReason::None;
    std::string detail;      // the operator's sentence (UTF-8)
    std::string codec;       // FFmpeg's codec name; empty when unknown
    std::string profile;     // the decoder's profile name; empty when unknown
    std::string pixelFormat; // of the decoded picture (a hardware frame: its software format)
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string adapter;     // the selected GPU adapter; empty when none is selected
};

// A still picture is decoded once and uploaded once, whatever path its one
// frame would take; only the path, reason and detail change.
void markStill(PlaybackVerdict &verdict);

} // namespace codec
