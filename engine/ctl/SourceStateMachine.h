#pragma once

#include "engine/ctl/SourceState.h"
#include "engine/ctl/SourceTrigger.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ctl {

// The life-cycle rule every source follows: the state after `trigger`, or
// nothing when the trigger is refused in `state`. A refused trigger is not an
// error; the caller keeps the state it had.
std::optional<SourceState> nextState(SourceState state, SourceTrigger trigger);

// The states of the sources one owner plays, keyed by source id (UTF-8).
// A plain value without signals: the owner reports each change it applies.
class SourceStateMachine
{
public:
    // (from, to) of an accepted trigger; the two may be equal.
    using Change = std::pair<SourceState, SourceState>;

    // Starts tracking the id in Empty; a tracked id keeps its state.
    void add(const std::string &id);
    // Stops tracking the id; its last state, or nothing when not tracked.
    std::optional<SourceState> remove(const std::string &id);

    bool contains(const std::string &id) const;
    // Empty for an id that is not tracked.
    SourceState state(const std::string &id) const;
    // In no particular order.
    std::vector<std::string> ids() const;

    // Nothing, and no change, for an untracked id or a refused trigger.
    std::optional<Change> apply(const std::string &id, SourceTrigger trigger);
    bool canApply(const std::string &id, SourceTrigger trigger) const;

    std::unordered_map<std::string, SourceState> states;
};

} // namespace ctl
