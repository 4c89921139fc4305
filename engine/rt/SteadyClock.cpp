#include "engine/rt/SteadyClock.h"

#include <chrono>

namespace rt {

std::int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace rt
