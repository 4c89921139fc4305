#pragma once

#include <cstdint>

// Counts calls into the C allocator (malloc, calloc, realloc and the aligned
// variants, which FFmpeg uses) made by any code in the process, including the
// shared libraries, while counting is on. The executable that links this file
// replaces the allocator entry points; the real allocator does the work.
namespace bench {

void startCountingAllocations();
// Stops counting and returns the calls made since the start.
std::uint64_t stopCountingAllocations();

} // namespace bench
