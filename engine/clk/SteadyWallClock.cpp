#include "engine/clk/SteadyWallClock.h"

#include "engine/rt/SteadyClock.h"

#include <chrono>
#include <thread>

namespace clk {

std::int64_t SteadyWallClock::nowNs() const
{
    return rt::steadyNowNs();
}

void SteadyWallClock::sleepUntil(std::int64_t ns) const
{
    const std::int64_t remaining = ns - nowNs();
    if (remaining > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(remaining));
}

const SteadyWallClock &steadyWallClock()
{
    static const SteadyWallClock instance;
    return instance;
}

} // namespace clk
