#pragma once

#include "engine/ctl/Claim.h"
#include "engine/ctl/OutputId.h"
#include "engine/ctl/Outcome.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ctl {

// Decides which claims are live on every output of the show. Canvases, zones
// and layers show one claim at a time: the highest priority wins, and among
// equals the latest submission. A bus has one exclusive winner too, but
// claims that mix (`busMode` 1) sound beside it, and an exclusive claim
// sounds on none of its buses unless it wins all of them.
//
// A plain value on the show thread: copying it gives an independent arbiter,
// which is how a batch is previewed. Every change answers with the claims
// that gained and lost outputs since the decision before.
class OutputArbiter
{
public:
    using ClaimMap = std::unordered_map<std::string, Claim>;
    using OutputsFor = std::function<std::vector<OutputId>(const std::string &claimId)>;

    // Releases `releasedIds`, then holds each claim in order (one without
    // outputs is released instead), and decides at `nowNs` (0: no time, every
    // claim contends). Never fails.
    Outcome apply(const std::vector<Claim> &claims, const std::vector<std::string> &releasedIds,
                  std::int64_t nowNs);
    // After a topology change: every held claim gets the outputs the function
    // gives for its id (none releases it) and the decision is taken again
    // without a time. An empty function changes nothing.
    Outcome remapOutputs(const OutputsFor &outputsFor);

    // The exclusive winner of the output, empty when none. Mixing claims and
    // claims that never sound on buses never win a bus.
    std::string winnerOn(const OutputId &output) const;
    // Every claim live on the output: its winner first, then on a bus the
    // mixing claims; an exclusive bus winner that loses another of its buses
    // is left out.
    std::vector<std::string> liveOn(const OutputId &output) const;
    // Whether the claim wins every bus it lists; false for a claim not held.
    bool winsEveryBus(const std::string &claimId) const;
    // Whether the claim takes part in the contest for the output now: always
    // without a time or once its start has come, and before that only in the
    // batch that submits it or on an output it already holds.
    bool contends(const Claim &claim, const OutputId &output) const;

    // Recomputes who is live where and returns what changed; claims that stop
    // their content when beaten are withdrawn once they are live nowhere.
    Outcome reconcile();

    // The claims held, by id.
    const ClaimMap &claims() const { return m_claims; }
    bool holds(const std::string &claimId) const { return m_claims.contains(claimId); }
    // The time of the last decision; 0 after a remap.
    std::int64_t nowNs() const { return m_nowNs; }

private:
    // A held claim as the contest for one of its outputs reads it, copied
    // into the output's entry so that deciding an output touches no other
    // table.
    struct Candidate
    {
        std::string id;
        OutputId::Kind kind = OutputId::Canvas; // as the claim lists the output
        std::int32_t priority = 0;
        std::int32_t busMode = 0;
        std::int64_t startNs = 0;
        std::uint64_t order = 0; // its submission's sequence number
    };
    // One output: the held claims that list it and the claims live on it
    // after the last pass. It exists while it has either.
    struct OutputEntry
    {
        OutputId output;
        std::vector<Candidate> candidates;
        std::vector<std::string> live;
    };
    using Entries = std::unordered_map<std::string, OutputEntry>; // by output key
    // Ids point into the candidates, which a pass does not change.
    using Ids = std::vector<const std::string *>;
    using WinnerCache = std::unordered_map<const OutputEntry *, const std::string *>;
    using Released = std::unordered_map<std::string, ClaimTransition>;

    void hold(const Claim &claim);
    void drop(const std::string &claimId);
    void index(const Claim &claim);
    void unindex(const Claim &claim);
    void release(const std::string &claimId, Released &released);
    static void completeReleases(Outcome &outcome, const Released &released);

    Outcome pass();
    const OutputEntry *entryOf(const OutputId &output) const;
    const std::string *winner(const OutputId &output, const OutputEntry *entry, WinnerCache *cache) const;
    void live(const OutputId &output, const OutputEntry *entry, WinnerCache *cache, Ids &ids) const;
    bool winsEveryBus(const Claim &claim, WinnerCache *cache) const;
    bool contends(const Candidate &candidate, const OutputEntry *entry) const;
    bool isLiveOn(const std::string &claimId, const OutputId &output) const;

    std::unordered_map<std::string, Claim> m_claims;
    std::unordered_map<std::string, std::uint64_t> m_submissionOrder;
    std::uint64_t m_submissionCounter = 0;
    // Output key to its candidates and live claims, so that a decision costs
    // in proportion to the claims held rather than to its square.
    Entries m_outputs;
    std::int64_t m_nowNs = 0;
    std::unordered_set<std::string> m_freshIds; // empty between calls
    // Held claims that stop their content when beaten: a pass looks for
    // withdrawals only while there are some.
    std::size_t m_stoppingClaims = 0;
};

// The transition with which a claim goes live on an output: its explicit
// transition, else a dip through black over its fade-in, else a cut.
Transition goLiveTransition(const Claim &claim);
// The transition with which a claim leaves an output: its explicit
// transition, else (unless it cuts out) a dip over its fade-out, else a cut.
Transition releaseTransition(const Claim &claim);

} // namespace ctl
