#pragma once

#include "engine/codec/PlaybackVerdict.h"

#include <cstdint>
#include <string>

namespace codec {

// Opens `file` (a UTF-8 path), decodes its first picture and says how it
// will play. Gives up once `budgetMs` milliseconds have passed, also inside
// FFmpeg's blocking calls, so a slow share or a broken file costs about the
// budget at most; a budget of 0 or less has passed at once. Every failure
// is a verdict; nothing outlives the call.
PlaybackVerdict probePlayback(const std::string &file, std::int64_t budgetMs);

} // namespace codec
