#include "engine/ctl/OutputArbiter.h"

#include <algorithm>
#include <map>

namespace ctl {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;

bool contains(const std::vector<std::string> &ids, const std::string &id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool lists(const Claim &claim, const OutputId &output)
{
    return std::find(claim.outputs.begin(), claim.outputs.end(), output) != claim.outputs.end();
}

// Milliseconds widened before scaling: a fade of a few seconds already
// overflows 32 bits in nanoseconds.
transitions::TransitionSpec dip(std::int32_t ms)
{
    transitions::TransitionSpec spec;
    spec.type = transitions::TransitionSpec::Dip;
    spec.durationNs = static_cast<std::int64_t>(ms) * kNsPerMs;
    return spec;
}

// Outputs per claim id, gathered in claim-id order so that an outcome reads
// the same on every run.
using OutputsByClaim = std::map<std::string, std::vector<OutputId>>;

} // namespace

Transition goLiveTransition(const Claim &claim)
{
    const ReactionPolicy &reaction = claim.reaction;
    Transition transition;
    if (reaction.transition)
        transition.video = reaction.transition;
    else if (reaction.fadeInMs >= 1)
        transition.video = dip(reaction.fadeInMs);
    transition.audioFadeMs = std::max(reaction.fadeInMs, 0);
    transition.layerIn = claim.layerIn;
    return transition;
}

Transition releaseTransition(const Claim &claim)
{
    const ReactionPolicy &reaction = claim.reaction;
    const bool fades = reaction.cutOut == 0;
    Transition transition;
    if (reaction.transition)
        transition.video = reaction.transition;
    else if (fades && reaction.fadeOutMs >= 1)
        transition.video = dip(reaction.fadeOutMs);
    // A negative fade-out is passed on: the audio output reads it as its own
    // default fade.
    transition.audioFadeMs = fades ? reaction.fadeOutMs : 0;
    transition.layerOut = claim.layerOut;
    return transition;
}

Outcome OutputArbiter::apply(const std::vector<Claim> &claims, const std::vector<std::string> &releasedIds,
                             std::int64_t nowNs)
{
    Released released;
    for (const std::string &id : releasedIds)
        release(id, released);
    for (const Claim &claim : claims) {
        if (claim.outputs.empty()) {
            release(claim.id, released);
            continue;
        }
        m_submissionOrder[claim.id] = ++m_submissionCounter;
        hold(claim);
        m_freshIds.insert(claim.id);
    }
    m_nowNs = nowNs;
    Outcome outcome = reconcile();
    m_freshIds.clear();
    completeReleases(outcome, released);
    return outcome;
}

Outcome OutputArbiter::remapOutputs(const OutputsFor &outputsFor)
{
    if (!outputsFor)
        return {};
    std::vector<std::string> ids;
    ids.reserve(m_claims.size());
    for (const auto &[id, claim] : m_claims)
        ids.push_back(id);

    Released released;
    for (const std::string &id : ids) {
        std::vector<OutputId> outputs = outputsFor(id);
        if (outputs.empty()) {
            release(id, released);
            continue;
        }
        const auto it = m_claims.find(id);
        if (it == m_claims.end())
            continue;
        Claim claim = it->second;
        claim.outputs = std::move(outputs);
        hold(claim); // keeps its place in the submission order
    }
    m_nowNs = 0;
    Outcome outcome = reconcile();
    completeReleases(outcome, released);
    return outcome;
}

std::string OutputArbiter::winnerOn(const OutputId &output) const
{
    return winner(output, output.toKey(), nullptr);
}

std::vector<std::string> OutputArbiter::liveOn(const OutputId &output) const
{
    return live(output, output.toKey(), nullptr);
}

bool OutputArbiter::winsEveryBus(const std::string &claimId) const
{
    const auto it = m_claims.find(claimId);
    return it != m_claims.end() && winsEveryBus(it->second, nullptr);
}

bool OutputArbiter::contends(const Claim &claim, const OutputId &output) const
{
    return contends(claim, output.toKey());
}

Outcome OutputArbiter::reconcile()
{
    Outcome outcome = pass();
    for (;;) {
        // A claim that stops its content when beaten never waits behind a
        // stronger one: live nowhere, it is withdrawn at once.
        std::vector<std::string> withdrawn;
        for (const auto &[id, claim] : m_claims) {
            if (claim.reaction.onRevoke != ReactionPolicy::Stop || claim.outputs.empty())
                continue;
            const bool liveSomewhere = std::any_of(claim.outputs.begin(), claim.outputs.end(),
                                                   [&](const OutputId &o) { return isLiveOn(id, o.toKey()); });
            if (!liveSomewhere)
                withdrawn.push_back(id);
        }
        if (withdrawn.empty())
            return outcome;
        for (const std::string &id : withdrawn)
            drop(id);
        Outcome more = pass();
        for (ClaimTransition &entry : more.granted)
            outcome.granted.push_back(std::move(entry));
        for (ClaimTransition &entry : more.revoked)
            outcome.revoked.push_back(std::move(entry));
    }
}

void OutputArbiter::hold(const Claim &claim)
{
    const auto held = m_claims.find(claim.id);
    if (held != m_claims.end()) {
        unindex(held->second);
        held->second = claim;
    } else {
        m_claims.emplace(claim.id, claim);
    }
    index(claim);
}

void OutputArbiter::drop(const std::string &claimId)
{
    const auto it = m_claims.find(claimId);
    if (it == m_claims.end())
        return;
    unindex(it->second);
    m_claims.erase(it);
    m_submissionOrder.erase(claimId);
}

void OutputArbiter::index(const Claim &claim)
{
    for (const OutputId &output : claim.outputs) {
        OutputEntry &entry = m_byOutput.try_emplace(output.toKey(), OutputEntry{output, {}}).first->second;
        if (!contains(entry.claimIds, claim.id))
            entry.claimIds.push_back(claim.id);
    }
}

void OutputArbiter::unindex(const Claim &claim)
{
    for (const OutputId &output : claim.outputs) {
        const auto entry = m_byOutput.find(output.toKey());
        if (entry == m_byOutput.end())
            continue;
        std::erase(entry->second.claimIds, claim.id);
        if (entry->second.claimIds.empty())
            m_byOutput.erase(entry);
    }
}

void OutputArbiter::release(const std::string &claimId, Released &released)
{
    const auto it = m_claims.find(claimId);
    if (it == m_claims.end())
        return;
    ClaimTransition &note = released[claimId];
    note.content = it->second.content;
    note.transition = releaseTransition(it->second);
    drop(claimId);
}

void OutputArbiter::completeReleases(Outcome &outcome, const Released &released)
{
    for (ClaimTransition &entry : outcome.revoked) {
        if (!entry.content.empty())
            continue;
        const auto it = released.find(entry.claimId);
        if (it == released.end())
            continue;
        entry.content = it->second.content;
        entry.transition = it->second.transition;
    }
}

Outcome OutputArbiter::pass()
{
    // Every output a held claim lists, and every output that had a live
    // claim: one that lost its last claim is looked at once more.
    std::vector<std::pair<std::string, OutputId>> outputs;
    outputs.reserve(m_byOutput.size() + m_liveByOutput.size());
    for (const auto &[key, entry] : m_byOutput)
        outputs.emplace_back(key, entry.output);
    for (const auto &[key, ids] : m_liveByOutput) {
        if (!m_byOutput.contains(key))
            outputs.emplace_back(key, OutputId::fromKey(key));
    }

    WinnerCache winners;
    std::unordered_map<std::string, std::vector<std::string>> after;
    OutputsByClaim gained;
    OutputsByClaim lost;
    static const std::vector<std::string> kNone;
    for (const auto &[key, output] : outputs) {
        std::vector<std::string> now = live(output, key, &winners);
        const auto was = m_liveByOutput.find(key);
        const std::vector<std::string> &before = was == m_liveByOutput.end() ? kNone : was->second;
        for (const std::string &id : now) {
            if (!contains(before, id))
                gained[id].push_back(output);
        }
        for (const std::string &id : before) {
            if (!contains(now, id))
                lost[id].push_back(output);
        }
        if (!now.empty())
            after.emplace(key, std::move(now));
    }
    m_liveByOutput = std::move(after);

    Outcome outcome;
    for (auto &[id, outputsGained] : gained) {
        const Claim &claim = m_claims.at(id); // only held claims go live
        ClaimTransition entry;
        entry.claimId = id;
        entry.content = claim.content;
        entry.outputs = std::move(outputsGained);
        entry.transition = goLiveTransition(claim);
        outcome.granted.push_back(std::move(entry));
    }
    for (auto &[id, outputsLost] : lost) {
        ClaimTransition entry;
        entry.claimId = id;
        const auto held = m_claims.find(id);
        if (held != m_claims.end()) {
            const Claim &claim = held->second;
            entry.content = claim.content;
            entry.transition = releaseTransition(claim);
            entry.stillLive = std::any_of(claim.outputs.begin(), claim.outputs.end(),
                                          [&](const OutputId &o) { return isLiveOn(id, o.toKey()); });
            for (const OutputId &output : outputsLost) {
                if (!lists(claim, output))
                    entry.orphaned.push_back(output);
            }
        }
        entry.outputs = std::move(outputsLost);
        outcome.revoked.push_back(std::move(entry));
    }
    return outcome;
}

std::string OutputArbiter::winner(const OutputId &output, const std::string &key, WinnerCache *cache) const
{
    if (cache) {
        const auto cached = cache->find(key);
        if (cached != cache->end())
            return cached->second;
    }
    const auto entry = m_byOutput.find(key);
    const Claim *best = nullptr;
    std::uint64_t bestOrder = 0;
    if (entry != m_byOutput.end()) {
        for (const std::string &id : entry->second.claimIds) {
            const Claim &claim = m_claims.at(id);
            if (output.kind == OutputId::Bus && claim.reaction.busMode != 0)
                continue;
            if (!lists(claim, output) || !contends(claim, key))
                continue;
            const auto order = m_submissionOrder.find(id);
            const std::uint64_t claimOrder = order == m_submissionOrder.end() ? 0 : order->second;
            if (!best || claim.priority > best->priority
                || (claim.priority == best->priority && claimOrder > bestOrder)) {
                best = &claim;
                bestOrder = claimOrder;
            }
        }
    }
    std::string id = best ? best->id : std::string();
    if (cache)
        cache->emplace(key, id);
    return id;
}

std::vector<std::string> OutputArbiter::live(const OutputId &output, const std::string &key,
                                             WinnerCache *cache) const
{
    std::vector<std::string> ids;
    const bool bus = output.kind == OutputId::Bus;
    std::string w = winner(output, key, cache);
    if (!w.empty() && (!bus || winsEveryBus(m_claims.at(w), cache)))
        ids.push_back(std::move(w));
    if (!bus)
        return ids;
    const auto entry = m_byOutput.find(key);
    if (entry == m_byOutput.end())
        return ids;
    for (const std::string &id : entry->second.claimIds) {
        const Claim &claim = m_claims.at(id);
        if (claim.reaction.busMode == 1 && lists(claim, output) && contends(claim, key)
            && !contains(ids, id))
            ids.push_back(id);
    }
    return ids;
}

bool OutputArbiter::winsEveryBus(const Claim &claim, WinnerCache *cache) const
{
    for (const OutputId &output : claim.outputs) {
        if (output.kind == OutputId::Bus && winner(output, output.toKey(), cache) != claim.id)
            return false;
    }
    return true;
}

bool OutputArbiter::contends(const Claim &claim, const std::string &key) const
{
    if (m_nowNs < 1 || claim.startNs <= m_nowNs)
        return true;
    return m_freshIds.contains(claim.id) || isLiveOn(claim.id, key);
}

bool OutputArbiter::isLiveOn(const std::string &claimId, const std::string &key) const
{
    const auto it = m_liveByOutput.find(key);
    return it != m_liveByOutput.end() && contains(it->second, claimId);
}

} // namespace ctl
