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
    const std::string *id = winner(output, entryOf(output), nullptr);
    return id ? *id : std::string();
}

std::vector<std::string> OutputArbiter::liveOn(const OutputId &output) const
{
    Ids ids;
    live(output, entryOf(output), nullptr, ids);
    std::vector<std::string> list;
    list.reserve(ids.size());
    for (const std::string *id : ids)
        list.push_back(*id);
    return list;
}

bool OutputArbiter::winsEveryBus(const std::string &claimId) const
{
    const auto it = m_claims.find(claimId);
    return it != m_claims.end() && winsEveryBus(it->second, nullptr);
}

bool OutputArbiter::contends(const Claim &claim, const OutputId &output) const
{
    Candidate candidate;
    candidate.id = claim.id;
    candidate.startNs = claim.startNs;
    return contends(candidate, entryOf(output));
}

Outcome OutputArbiter::reconcile()
{
    Outcome outcome = pass();
    while (m_stoppingClaims > 0) {
        // A claim that stops its content when beaten never waits behind a
        // stronger one: live nowhere, it is withdrawn at once.
        std::vector<std::string> withdrawn;
        for (const auto &[id, claim] : m_claims) {
            if (claim.reaction.onRevoke != ReactionPolicy::Stop || claim.outputs.empty())
                continue;
            const bool liveSomewhere = std::any_of(claim.outputs.begin(), claim.outputs.end(),
                                                   [&](const OutputId &o) { return isLiveOn(id, o); });
            if (!liveSomewhere)
                withdrawn.push_back(id);
        }
        if (withdrawn.empty())
            break;
        for (const std::string &id : withdrawn)
            drop(id);
        Outcome more = pass();
        for (ClaimTransition &entry : more.granted)
            outcome.granted.push_back(std::move(entry));
        for (ClaimTransition &entry : more.revoked)
            outcome.revoked.push_back(std::move(entry));
    }
    return outcome;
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
    if (claim.reaction.onRevoke == ReactionPolicy::Stop)
        ++m_stoppingClaims;
    const auto order = m_submissionOrder.find(claim.id);
    Candidate candidate;
    candidate.id = claim.id;
    candidate.priority = claim.priority;
    candidate.busMode = claim.reaction.busMode;
    candidate.startNs = claim.startNs;
    candidate.order = order == m_submissionOrder.end() ? 0 : order->second;
    for (const OutputId &output : claim.outputs) {
        OutputEntry &entry = m_outputs.try_emplace(output.toKey(), OutputEntry{output, {}, {}}).first->second;
        candidate.kind = output.kind;
        const bool listed = std::any_of(entry.candidates.begin(), entry.candidates.end(), [&](const Candidate &c) {
            return c.id == candidate.id && c.kind == candidate.kind;
        });
        if (!listed)
            entry.candidates.push_back(candidate);
    }
}

void OutputArbiter::unindex(const Claim &claim)
{
    if (claim.reaction.onRevoke == ReactionPolicy::Stop)
        --m_stoppingClaims;
    for (const OutputId &output : claim.outputs) {
        const auto entry = m_outputs.find(output.toKey());
        if (entry == m_outputs.end())
            continue;
        std::erase_if(entry->second.candidates, [&claim](const Candidate &c) { return c.id == claim.id; });
        // An output the claim was live on stays until the next pass has
        // seen it lose the claim.
        if (entry->second.candidates.empty() && entry->second.live.empty())
            m_outputs.erase(entry);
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
    WinnerCache winners;
    OutputsByClaim gained;
    OutputsByClaim lost;
    // New live lists of the outputs that changed, applied once every output
    // has been decided on the state before the pass.
    std::vector<std::pair<OutputEntry *, std::vector<std::string>>> changed;
    Ids now;

    // Every output a held claim lists, and every output that had a live
    // claim: one that lost its last claim is looked at once more.
    for (auto &[key, entry] : m_outputs) {
        now.clear();
        live(entry.output, &entry, &winners, now);
        const std::vector<std::string> &before = entry.live;
        const auto inNow = [&now](const std::string &id) {
            return std::any_of(now.begin(), now.end(), [&id](const std::string *n) { return *n == id; });
        };
        if (before.size() == now.size() && std::all_of(before.begin(), before.end(), inNow))
            continue;
        std::vector<std::string> after;
        after.reserve(now.size());
        for (const std::string *id : now) {
            if (!contains(before, *id))
                gained[*id].push_back(entry.output);
            after.push_back(*id);
        }
        for (const std::string &id : before) {
            if (!inNow(id))
                lost[id].push_back(entry.output);
        }
        changed.emplace_back(&entry, std::move(after));
    }
    for (auto &[entry, ids] : changed)
        entry->live = std::move(ids);
    std::erase_if(m_outputs, [](const auto &item) {
        return item.second.candidates.empty() && item.second.live.empty();
    });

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
                                          [&](const OutputId &o) { return isLiveOn(id, o); });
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

const OutputArbiter::OutputEntry *OutputArbiter::entryOf(const OutputId &output) const
{
    const auto it = m_outputs.find(output.toKey());
    return it == m_outputs.end() ? nullptr : &it->second;
}

const std::string *OutputArbiter::winner(const OutputId &output, const OutputEntry *entry,
                                         WinnerCache *cache) const
{
    if (!entry)
        return nullptr;
    // Bus winners are asked again for every bus of an exclusive claim.
    const bool bus = output.kind == OutputId::Bus;
    if (cache && bus) {
        const auto cached = cache->find(entry);
        if (cached != cache->end())
            return cached->second;
    }
    const Candidate *best = nullptr;
    for (const Candidate &c : entry->candidates) {
        if (c.kind != output.kind || (bus && c.busMode != 0) || !contends(c, entry))
            continue;
        if (!best || c.priority > best->priority || (c.priority == best->priority && c.order > best->order))
            best = &c;
    }
    const std::string *id = best ? &best->id : nullptr;
    if (cache && bus)
        cache->emplace(entry, id);
    return id;
}

void OutputArbiter::live(const OutputId &output, const OutputEntry *entry, WinnerCache *cache, Ids &ids) const
{
    if (!entry)
        return;
    const bool bus = output.kind == OutputId::Bus;
    const std::string *w = winner(output, entry, cache);
    if (w && (!bus || winsEveryBus(m_claims.at(*w), cache)))
        ids.push_back(w);
    if (!bus)
        return;
    for (const Candidate &c : entry->candidates) {
        if (c.kind != OutputId::Bus || c.busMode != 1 || !contends(c, entry))
            continue;
        if (std::none_of(ids.begin(), ids.end(), [&c](const std::string *id) { return *id == c.id; }))
            ids.push_back(&c.id);
    }
}

bool OutputArbiter::winsEveryBus(const Claim &claim, WinnerCache *cache) const
{
    for (const OutputId &output : claim.outputs) {
        if (output.kind != OutputId::Bus)
            continue;
        const std::string *w = winner(output, entryOf(output), cache);
        if (!w || *w != claim.id)
            return false;
    }
    return true;
}

bool OutputArbiter::contends(const Candidate &candidate, const OutputEntry *entry) const
{
    if (m_nowNs < 1 || candidate.startNs <= m_nowNs)
        return true;
    return m_freshIds.contains(candidate.id) || (entry && contains(entry->live, candidate.id));
}

bool OutputArbiter::isLiveOn(const std::string &claimId, const OutputId &output) const
{
    const OutputEntry *entry = entryOf(output);
    return entry && contains(entry->live, claimId);
}

} // namespace ctl
