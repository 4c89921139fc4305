#pragma once

#include "engine/codec/PlanePsnr.h"
#include "engine/codec/TranscodeResult.h"

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace codec {

// Makes a verified playback copy of `sourcePath` at `destinationPath` (both
// UTF-8): the picture re-encoded as 8-bit 4:2:0 H.264 in MOV, rung by rung
// and rate by rate, every picture held to the threshold, the audio carried
// along, the written file read back, and (when asked) the copy's play path
// probed. The copy replaces the destination only when all of that holds;
// otherwise the destination stays as it was. Runs on a thread of its own and
// blocks the caller until it is over.
TranscodeResult transcodeForPlayback(const std::string &sourcePath, const std::string &destinationPath,
                                     const TranscodeOptions &options);

namespace detail {

struct Rate;

// The rates tried on `rung` for a picture of that size and frame rate,
// lowest first, at most `ratesPerRung` of them.
std::vector<Rate> rungRates(const std::string &rung, int width, int height, int fpsNum, int fpsDen,
                            int ratesPerRung);

// Whether a quality miss with these planes becomes the recorded one: the
// first miss does, a later one only when its weakest plane is strictly lower.
bool missReplaces(bool anyRecorded, double recordedSmallest, const PlanePsnr &miss);

// How the copy's play path is probed. Tests install their own; null
// restores probePlayback.
using TranscodeProbe = PlaybackVerdict (*)(const std::string &file, std::int64_t budgetMs);
void setTranscodeProbe(TranscodeProbe probe);

// How the transcode thread is started. Tests install one that fails; an
// empty one restores std::thread.
using TranscodeThreadStarter = std::function<std::thread(std::function<void()> body)>;
void setTranscodeThreadStarter(TranscodeThreadStarter starter);

} // namespace detail
} // namespace codec
