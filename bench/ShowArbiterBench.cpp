// What one decision of the output arbiter costs as the show holds more
// claims: one-claim batches on an arbiter holding 512 claims (448 on
// canvases and zones, 64 mixing on 32 buses) and, in the same run, on one
// holding 64 claims of the same mix. Each batch submits one held claim
// again with another priority, as a feature re-taking an output does.
// Prints both mean costs in microseconds and, last, their ratio: a decision
// that grows with the claims held gives about 8, one that grows with their
// square about 64.
//
// Usage: hvx_bench_show_arbiter [batches]   (default 4000 per round)

#include "engine/ctl/OutputArbiter.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 7;
constexpr int kClaimsPerBus = 2;
constexpr int kPerCanvas = 8; // four on the whole canvas, four on its zones

// `held` claims, seven in eight on canvases and zones, the rest mixing on
// buses two by two.
std::vector<ctl::Claim> makeClaims(int held)
{
    const int busClaims = held / 8;
    const int pictureClaims = held - busClaims;
    const int canvases = std::max(1, pictureClaims / kPerCanvas);
    std::vector<ctl::Claim> claims;
    claims.reserve(held);
    for (int i = 0; i < pictureClaims; ++i) {
        ctl::Claim claim;
        claim.id = "picture:" + std::to_string(i);
        claim.content = "media:" + std::to_string(i);
        const std::string canvas = "canvas-" + std::to_string(i % canvases);
        const int slot = i / canvases;
        claim.outputs.push_back(slot % 2 == 0 ? ctl::OutputId{ctl::OutputId::Canvas, canvas}
                                              : ctl::OutputId::zone(canvas, "s" + std::to_string(slot)));
        claim.priority = i % 5;
        claim.reaction.fadeInMs = 200;
        claim.reaction.fadeOutMs = 300;
        claims.push_back(std::move(claim));
    }
    const int buses = std::max(1, busClaims / kClaimsPerBus);
    for (int j = 0; j < busClaims; ++j) {
        ctl::Claim claim;
        claim.id = "sound:" + std::to_string(j);
        claim.content = "audio:" + std::to_string(j);
        claim.outputs.push_back({ctl::OutputId::Bus, "bus-" + std::to_string(j % buses)});
        claim.reaction.busMode = 1;
        claims.push_back(std::move(claim));
    }
    return claims;
}

// Mean microseconds of one one-claim batch, the median of several rounds
// (the machine is shared).
double batchCostUs(int held, int batches)
{
    std::vector<ctl::Claim> claims = makeClaims(held);
    ctl::OutputArbiter arbiter;
    std::int64_t nowNs = 1'000'000'000;
    arbiter.apply(claims, {}, nowNs);

    std::size_t changes = 0;
    std::size_t next = 0;
    int count = 0;
    const auto batch = [&] {
        ctl::Claim claim = claims[next];
        next = (next + 7) % claims.size();
        claim.priority = ++count % 7;
        nowNs += 16'666'667;
        const ctl::Outcome outcome = arbiter.apply({claim}, {}, nowNs);
        changes += outcome.granted.size() + outcome.revoked.size();
    };
    for (int i = 0; i < batches / 4; ++i)
        batch();

    std::vector<double> rounds;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < batches; ++i)
            batch();
        const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
        rounds.push_back(spent.count() / batches);
    }
    std::sort(rounds.begin(), rounds.end());
    if (arbiter.claims().size() != claims.size())
        std::fprintf(stderr, "the arbiter holds %zu claims instead of %zu\n", arbiter.claims().size(), claims.size());
    std::printf("%d held claims: %zu grants and revocations over the batches\n", held, changes);
    return rounds[rounds.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    int batches = 4000;
    if (argc > 1) {
        batches = std::atoi(argv[1]);
        if (batches < 1) {
            std::fprintf(stderr, "usage: %s [batches]\n", argv[0]);
            return 2;
        }
    }
    const double small = batchCostUs(64, batches);
    const double large = batchCostUs(512, batches);
    std::printf("one-claim batch with 64 held claims, microseconds: %.2f\n", small);
    std::printf("one-claim batch with 512 held claims, microseconds: %.2f\n", large);
    std::printf("arbiter batch cost ratio, 512 over 64 held claims: %.2f\n", large / small);
    return 0;
}
