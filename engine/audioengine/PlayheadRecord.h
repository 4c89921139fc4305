#pragma once

#include <cstdint>

namespace audioengine {

// From tap frame `tapFrame` on, the tap carries the media from `mediaNs`,
// played at `tempoPercent`. A source feeder writes one each time that mapping
// changes (open, seek, loop back, jump to a section).
struct PlayheadRecord
{
    std::int64_t tapFrame = 0;
    std::int64_t mediaNs = 0;
    std::int32_t section = 0;
    std::int32_t pass = 0;
    std::int32_t tempoPercent = 100;
};

} // namespace audioengine
