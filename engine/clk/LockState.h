#pragma once

namespace clk {

// How far the media clock trusts its reference. Only the values the clock
// service can compute are ever published; `Unlocked` exists for position
// sources that have not started.
enum class LockState : int {
    Unlocked = 0,
    Locking = 1,
    Locked = 2,
    Flywheel = 3,
    Free = 4,
    Failed = 5,
};

// The state's display text; "Unknown" for a value outside the enumeration,
// which can arrive from a state stored as a plain int.
const char *lockStateName(LockState state);

} // namespace clk
