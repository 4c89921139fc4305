#pragma once

namespace clk {

// How the sources of an output may be timed. A live feed arrives when it
// arrives: nothing of it can be rendered ahead of the clock, so outputs
// carrying one get no lead.
enum class SourceTiming : int {
    Default = 0,
    Live = 1,
};

} // namespace clk
