#pragma once

#include <cstdint>
#include <limits>

namespace audioengine {

// Source handles run 1..kSourceSlotCount; handle h lives in slot h - 1.
constexpr std::uint32_t kInvalidSource = 0;
constexpr int kSourceSlotCount = 1024;

// As a time argument: now.
constexpr std::int64_t kNoSchedule = std::numeric_limits<std::int64_t>::min();

// Buses the engine can hold, spares included; a device mixer routes at most
// this many.
constexpr int kMaxBuses = 32;

// Rate of the silent device and of the media clock's nominal timeline.
constexpr int kSilentSampleRate = 48000;

} // namespace audioengine
