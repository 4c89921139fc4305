#pragma once

#include <cstdint>

namespace clk {

// Relates a reference clock (media ns) to a local clock (steady ns): a
// smoothed rate ratio measured over fixed windows of reference time, and an
// anchor pair nudged toward each observation so that interpolation between
// windows stays close to the reference.
class DriftEstimator
{
public:
    static constexpr int kAnchored = 0;
    static constexpr int kAccepted = 1;
    static constexpr int kRejected = 2;

    // Defaults are the media clock's: one-second windows, smoothing over 16,
    // a sixteenth of each error applied at most 1 ms at a time, locked after
    // two windows, re-anchored at each window.
    DriftEstimator(std::int64_t windowNs = 1'000'000'000, int maxWindows = 16,
                   std::int64_t errorDivisor = 16, std::int64_t maxStepNs = 1'000'000,
                   int minWindows = 2, bool reanchorEachWindow = true);

    // Starts afresh at (ref, local) with a ratio of 1.0.
    void anchor(std::int64_t ref, std::int64_t local);

    // Feeds one pair; returns kAnchored, kAccepted or kRejected.
    int observe(std::int64_t ref, std::int64_t local);

    // Parameters.
    std::int64_t windowNs;
    int maxWindows;
    std::int64_t errorDivisor;
    std::int64_t maxStepNs;
    int minWindows;
    bool reanchorEachWindow;

    // State.
    bool anchored = false;
    std::int64_t anchorRef = 0;
    std::int64_t anchorLocal = 0;
    std::int64_t ratio = 1'000'000'000; // local ns per reference second, parts per 10^9
    std::int64_t lastRef = 0;
    std::int64_t lastLocal = 0;
    std::int64_t windowRef = 0;
    std::int64_t windowLocal = 0;
    bool restartWindow = false;
    int acceptedWindows = 0;
    int consecutiveRejects = 0;
};

} // namespace clk
