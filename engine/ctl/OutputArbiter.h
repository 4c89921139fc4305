#pragma once

#include "engine/ctl/Claim.h"
#include "engine/ctl/OutputId.h"
#include "engine/ctl/Outcome.h"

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

    const ClaimMap &claims() const { return m_claims; }
    bool holds(const std::string &claimId) const { return m_claims.contains(claimId); }
    // The time of the last decision; 0 after a remap.
    std::int64_t nowNs() const { return m_nowNs; }

private:
    // The claims that list one output, and that output as they list it.
    struct OutputEntry
    {
        OutputId output;
        std::vector<std::string> claimIds;
    };
    using WinnerCache = std::unordered_map<std::string, std::string>;
    using Released = std::unordered_map<std::string, ClaimTransition>;

    void hold(const Claim &claim);
    void drop(const std::string &claimId);
    void index(const Claim &claim);
    void unindex(const Claim &claim);
    void release(const std::string &claimId, Released &released);
    static void completeReleases(Outcome &outcome, const Released &released);

    Outcome pass();
    std::string winner(const OutputId &output, const std::string &key, WinnerCache *cache) const;
    std::vector<std::string> live(const OutputId &output, const std::string &key, WinnerCache *cache) const;
    bool winsEveryBus(const Claim &claim, WinnerCache *cache) const;
    bool contends(const Claim &claim, const std::string &key) const;
    bool isLiveOn(const std::string &claimId, const std::string &key) const;

    ClaimMap m_claims;
    std::unordered_map<std::string, std::uint64_t> m_submissionOrder;
    std::uint64_t m_submissionCounter = 0;
    // Output key to the claims live there after the last pass; an output
    // with none has no entry.
    std::unordered_map<std::string, std::vector<std::string>> m_liveByOutput;
    std::int64_t m_nowNs = 0;
    std::unordered_set<std::string> m_freshIds; // empty between calls
    // Output key to the held claims listing it, so that a decision costs in
    // proportion to the claims held rather than to its square.
    std::unordered_map<std::string, OutputEntry> m_byOutput;
};

// The transition with which a claim goes live on an output: its explicit
// transition, else a dip through black over its fade-in, else a cut.
Transition goLiveTransition(const Claim &claim);
// The transition with which a claim leaves an output: its explicit
// transition, else (unless it cuts out) a dip over its fade-out, else a cut.
Transition releaseTransition(const Claim &claim);

} // namespace ctl
