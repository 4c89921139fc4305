#pragma once

#include "engine/clk/LockState.h"

#include <cstdint>

namespace clk {

// Synchronisation statistics of one output, as health screens show them.
struct SyncStats
{
    std::int64_t ticks = 0;
    std::int64_t repeats = 0;
    std::int64_t drops = 0;
    std::int64_t lateTicks = 0;
    std::int64_t meanIntervalNs = 0;
    std::int64_t jitterNs = 0;
    LockState lockState = LockState::Unlocked;
    std::int64_t nsInState = 0;
    std::int64_t stateChanges = 0;
    std::int64_t rateNum = 0;
    std::int64_t rateDen = 0;
    int rateSource = 2;
    std::int64_t leadNs = 0;
    std::int64_t correctionPpb = 0;
};

} // namespace clk
