#pragma once

#include "engine/codec/AudioCarrier.h"
#include "engine/codec/TranscodeResult.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVStream;

// One pass of the Optimize transcode: the whole source encoded once, on one
// encoder rung at one rate, into the working file, every picture checked
// against the picture the encoder was given before it is written. Runs on
// the transcode's own thread and shares nothing.
namespace codec::detail {

// An opened source file.
struct Source
{
    Source() = default;
    ~Source();
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    AVFormatContext *format = nullptr; // owned
    int videoIndex = -1;
    AVStream *video = nullptr;
    int fpsNum = 25;
    int fpsDen = 1;
    std::int64_t durationUs = 0; // 0 when unknown
};

// What the encoder is asked for: a bitrate, or a quality when above 0.
struct Rate
{
    std::int64_t bitrate = 0;
    double quality = 0.0;
};

enum class AttemptOutcome : std::int32_t {
    Passed = 0,
    QualityMiss = 1,  // try the rung's next rate
    TagsMismatch = 2, // give up the rung; counts as a quality miss
    RungFailed = 3,   // give up the rung
    Fatal = 4,        // stop the transcode with `status`
};

struct Attempt
{
    AttemptOutcome outcome = AttemptOutcome::Fatal;
    TranscodeStatus status = TranscodeStatus::WriteFailed;
    std::string message;
    std::int64_t frames = 0;
    double worstY = std::numeric_limits<double>::infinity();
    double worstU = std::numeric_limits<double>::infinity();
    double worstV = std::numeric_limits<double>::infinity();
    std::int64_t worstAtUs = 0;
    int videoStreamIndex = -1;
    std::vector<std::int64_t> videoPts; // output time base, writing order
    std::vector<CarriedStream> audio;
    std::string audioSummary;
};

// Opens `path` (UTF-8) and chooses its video stream: Ok, OpenFailed or
// Unsupported, with the reason in `error`.
TranscodeStatus openSource(const std::string &path, Source &source, std::string *error);

// Runs one attempt into `workingPath`, which is left for the caller whatever
// the outcome. Uses the threshold and the progress callback of `options`.
Attempt runAttempt(const std::string &sourcePath, const std::string &workingPath, const std::string &rung,
                   const Rate &rate, int attemptNumber, const TranscodeOptions &options);

// Reads a passed attempt's file back: empty when it holds exactly what was
// written, else the reason it does not.
std::string writtenFileProblem(const std::string &workingPath, const Attempt &attempt);

// "quality 0.80" or "51.8 Mbit/s".
std::string rateText(const Rate &rate);

// The text after the last "/" or "\\"; the whole path without either.
std::string fileName(const std::string &path);

std::filesystem::path utf8Path(const std::string &text);

} // namespace codec::detail
