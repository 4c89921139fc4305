#pragma once

#include "engine/codec/VideoDecoder.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;

// Which H.264 encoders may be tried, in which order, and how each is set up.
// A rung is one way to encode: the FFmpeg name of a sanctioned hardware
// encoder, or a software rung (libx264 here; an OS encoder forced into its
// software mode is written as its FFmpeg name followed by " (software)").
// Nothing here keeps state except the render-node folder seam for tests.
namespace codec {

// "h264_vaapi" when the machine has a DRM render node, else empty (no
// hardware rung is offered without one).
std::string platformHardwareEncoderName();

namespace detail {

// What an encode is for.
enum class EncoderUse : std::int32_t {
    Realtime = 0, // pictures encoded as they are produced
    File = 1,     // writing a file
};

// True for "h264_videotoolbox", "h264_d3d12va", "h264_mf" and "h264_vaapi"
// (whole names, letter case counts).
bool isSanctionedHardwareEncoder(const std::string &name);

// "libx264".
std::string osSoftwareEncoderRung();

// True for "libx264", "h264_videotoolbox (software)" and "h264_mf (software)".
bool isSoftwareRung(const std::string &name);

// The FFmpeg encoder behind a rung: a name longer than 11 characters ending
// in " (software)" loses that ending; any other name is itself.
std::string ffmpegEncoderName(const std::string &rung);

// The rungs to try, in order. With Auto: the requested hardware encoder (the
// platform's when `requested` is empty) when it is sanctioned, else a note
// "<name>: <name> is not a sanctioned hardware encoder; " appended to `notes`
// (when given and the name is not empty). Then always the software rung.
std::vector<std::string> h264EncoderLadder(HardwarePreference preference, const std::string &requested,
                                           std::string *notes);

// Sets the rung's profile and private options on an allocated, not yet
// opened context. False on the first option FFmpeg refuses, with
// "av_opt_set(<option>): <FFmpeg's text>" in `error` (when given).
bool applyH264EncoderOptions(AVCodecContext *context, const std::string &rung, EncoderUse use, std::string *error);

// Where platformHardwareEncoderName looks for render nodes. Tests point it
// at a folder of their own; empty restores "/dev/dri".
void setRenderNodeFolder(const std::string &folder);

} // namespace detail
} // namespace codec
