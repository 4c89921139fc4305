#pragma once

#include <cstdint>

namespace clk {

// The engine's notion of steady (monotonic) time, injectable so that tests
// and simulations can step it.
class WallClock
{
public:
    virtual ~WallClock() = default;
    virtual std::int64_t nowNs() const = 0;
    virtual void sleepUntil(std::int64_t ns) const = 0;
};

} // namespace clk
