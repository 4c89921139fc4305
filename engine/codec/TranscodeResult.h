#pragma once

#include "engine/codec/PlaybackVerdict.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

// What the Optimize transcode is asked for and what it reports back.
namespace codec {

struct TranscodeOptions
{
    double minPsnrDb = 45.0;       // a picture passes when its weakest plane is at or above this
    int ratesPerRung = 3;          // the most rates tried on one encoder rung
    bool checkPlaybackPath = true; // probe the written copy and require a GPU path
    std::int64_t probeBudget = 2000; // milliseconds handed to the playback probe
    // (position us, duration us, attempt number); false cancels. Called on
    // the transcode's own thread.
    std::function<bool(std::int64_t, std::int64_t, int)> progress;
};

// How a transcode ends. The names are stable.
enum class TranscodeStatus : std::int32_t {
    Ok = 0,          // the copy is at the destination
    Cancelled = 1,   // the progress callback answered false
    Unsupported = 2, // the source cannot be optimized
    OpenFailed = 3,  // the source cannot be opened or read
    DecodeFailed = 4,
    EncodeFailed = 5, // no encoder rung produced a copy
    WriteFailed = 6,  // writing, reading back or moving the copy failed; internal error
    QualityGate = 7,  // every encode fell below the threshold
    PathGate = 8,     // copies were made but none plays on a GPU path
};

// "Ok", "Cancelled" ...; "?" for any other value.
const char *transcodeStatusName(TranscodeStatus status);

struct TranscodeResult
{
    TranscodeStatus status = TranscodeStatus::OpenFailed;
    std::string message; // empty on success
    std::string encoder; // rung of the accepted encode
    std::int64_t bitrate = 0;
    double quality = 0.0;
    int attempts = 0; // over all rungs
    std::int64_t frames = 0;
    double worstY = std::numeric_limits<double>::infinity();
    double worstU = std::numeric_limits<double>::infinity();
    double worstV = std::numeric_limits<double>::infinity();
    std::int64_t worstAtUs = 0;
    PlaybackVerdict verdict;
};

} // namespace codec
