#pragma once

#include <cstdint>

namespace codec {

// Why a video does not take the best path, or what failed. The names are the
// stored form of a verdict: they must never change.
enum class PlaybackReason : std::int32_t {
    None = 0,
    DecodeTierOne = 1,
    SoftwareRequested = 2,
    CodecNotAllowListed = 3,
    NoHardwareDecoder = 4,
    NoHardwareDevice = 5,
    DecodePathSoftware = 6,
    NoHardwareProfile = 7,
    SizeRefused = 8,
    OddSize = 9,
    HardwareSetupFailed = 10,
    NoNativePath = 11,
    NoSurface = 12,
    TextureArray = 13,
    UnsupportedSurfaceFormat = 14,
    PaddedAllocation = 15,
    CropOrigin = 16,
    BridgeShareRefused = 17,
    FormatUnsupported = 18,
    OpenFailed = 19,
    NoFrame = 20,
    BudgetExceeded = 21,
    HardwareRequired = 22,
};

// The name of the value ("None" ...); "?" for any other value.
const char *playbackReasonName(PlaybackReason reason);

namespace detail {

// The sentence shown to the operator; "?" for any other value.
const char *reasonSentence(PlaybackReason reason);

} // namespace detail
} // namespace codec
