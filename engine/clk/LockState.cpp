#include "engine/clk/LockState.h"

namespace clk {

const char *lockStateName(LockState state)
{
    switch (state) {
    case LockState::Unlocked:
        return "Unlocked";
    case LockState::Locking:
        return "Locking";
    case LockState::Locked:
        return "Locked";
    case LockState::Flywheel:
        return "Flywheel";
    case LockState::Free:
        return "Free";
    case LockState::Failed:
        return "Failed";
    }
    return "Unknown";
}

} // namespace clk
