#pragma once

#include <cstdint>

namespace rt {

// The monotonic steady clock in nanoseconds; the engine measures stalls and
// waits with it, never with the wall clock.
std::int64_t steadyNowNs();

} // namespace rt
