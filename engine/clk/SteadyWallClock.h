#pragma once

#include "engine/clk/WallClock.h"

namespace clk {

// The real monotonic clock.
class SteadyWallClock final : public WallClock
{
public:
    std::int64_t nowNs() const override;
    void sleepUntil(std::int64_t ns) const override;
};

// The process-wide instance.
const SteadyWallClock &steadyWallClock();

} // namespace clk
