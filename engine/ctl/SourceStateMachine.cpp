#include "engine/ctl/SourceStateMachine.h"

namespace ctl {

namespace {

// The table for every trigger but Reset and ErrorOccurred, one row per state.
std::optional<SourceState> tableNext(SourceState state, SourceTrigger trigger)
{
    using S = SourceState;
    using T = SourceTrigger;
    switch (state) {
    case S::Empty:
        if (trigger == T::Load)
            return S::Loading;
        break;
    case S::Loading:
        // A second Load while one is under way would race the first.
        if (trigger == T::LoadOk)
            return S::Ready;
        if (trigger == T::LoadFail)
            return S::Error;
        break;
    case S::Ready:
        if (trigger == T::Load)
            return S::Loading;
        if (trigger == T::Play)
            return S::Playing;
        break;
    case S::Playing:
        switch (trigger) {
        case T::Load:
            return S::Loading;
        case T::Pause:
            return S::Paused;
        // A stopped or finished source rewinds, so it needs Play, not Resume.
        case T::Stop:
        case T::EndReached:
            return S::Ready;
        case T::StopFade:
            return S::Stopping;
        default:
            break;
        }
        break;
    case S::Paused:
        if (trigger == T::Load)
            return S::Loading;
        if (trigger == T::Resume)
            return S::Playing;
        if (trigger == T::Stop)
            return S::Ready;
        break;
    case S::Stopping:
        // Play during the fade takes the source straight back.
        if (trigger == T::StopComplete)
            return S::Ready;
        if (trigger == T::Play)
            return S::Playing;
        break;
    case S::Error:
        if (trigger == T::Load)
            return S::Loading;
        break;
    }
    return std::nullopt;
}

} // namespace

std::optional<SourceState> nextState(SourceState state, SourceTrigger trigger)
{
    if (trigger == SourceTrigger::Reset)
        return SourceState::Empty;
    if (trigger == SourceTrigger::ErrorOccurred) {
        // Nothing loaded, nothing that could fail.
        if (state == SourceState::Empty)
            return std::nullopt;
        return SourceState::Error;
    }
    return tableNext(state, trigger);
}

void SourceStateMachine::add(const std::string &id)
{
    states.try_emplace(id, SourceState::Empty);
}

std::optional<SourceState> SourceStateMachine::remove(const std::string &id)
{
    const auto it = states.find(id);
    if (it == states.end())
        return std::nullopt;
    const SourceState last = it->second;
    states.erase(it);
    return last;
}

bool SourceStateMachine::contains(const std::string &id) const
{
    return states.find(id) != states.end();
}

SourceState SourceStateMachine::state(const std::string &id) const
{
    const auto it = states.find(id);
    return it == states.end() ? SourceState::Empty : it->second;
}

std::vector<std::string> SourceStateMachine::ids() const
{
    std::vector<std::string> out;
    out.reserve(states.size());
    for (const auto &entry : states)
        out.push_back(entry.first);
    return out;
}

std::optional<SourceStateMachine::Change> SourceStateMachine::apply(const std::string &id,
                                                                    SourceTrigger trigger)
{
    const auto it = states.find(id);
    if (it == states.end())
        return std::nullopt;
    const std::optional<SourceState> next = nextState(it->second, trigger);
    if (!next)
        return std::nullopt;
    const Change change{it->second, *next};
    it->second = *next;
    return change;
}

bool SourceStateMachine::canApply(const std::string &id, SourceTrigger trigger) const
{
    const auto it = states.find(id);
    return it != states.end() && nextState(it->second, trigger).has_value();
}

} // namespace ctl
