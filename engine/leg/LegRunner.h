#pragma once

#include "engine/clk/LockState.h"
#include "engine/clk/Rational.h"
#include "engine/leg/FrameRate.h"
#include "engine/leg/TransportCaps.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

namespace clk {
class ClockService;
class WallClock;
struct TimeMap;
} // namespace clk

namespace programimage {
class ProgramRing;
struct ProgramFrame;
} // namespace programimage

namespace leg {

class AudioSpanPull;
class OutputTransport;

// Drives one output leg on the leg's own thread: a grid of frame deadlines
// on the media clock, and at each deadline the program picture due then and
// exactly that period's endpoint audio, handed to the transport. Deadlines
// follow from the tick index, never from accumulated periods, so 1001-based
// rates do not drift; audio frame counts follow the same exact grid.
//
// run and tickOnce belong to the leg thread. The rate and offset setters and
// every statistics reader may be called from any thread.
class LegRunner
{
public:
    struct Config
    {
        clk::Rational frameRate{60, 1};
        int sampleRate = 48000;
        std::int64_t latencyOffsetNs = 0;
    };

    static constexpr std::int64_t kNoCursor = std::numeric_limits<std::int64_t>::min();

    // The ring may be null (a leg without a production). The transport, ring
    // and puller must outlive the runner.
    LegRunner(OutputTransport &transport, programimage::ProgramRing *ring, AudioSpanPull &pull, Config config);
    ~LegRunner();
    LegRunner(const LegRunner &) = delete;
    LegRunner &operator=(const LegRunner &) = delete;

    // An invalid rate is ignored. A new rate restarts the grid at the next
    // deadline, which is then the current media time.
    void setFrameRate(clk::Rational rate);
    void setLatencyOffsetNs(std::int64_t offsetNs);

    void resetToEpoch(std::int64_t epochNs, PackedRate rate);
    void reanchor(std::int64_t epochNs);
    void tickOnce(std::int64_t deadlineNs, clk::LockState lockState);
    // Returns once `running` is false (within one frame period), or at once
    // when the runner has no valid rate or sample rate.
    void run(const clk::ClockService &clock, const std::atomic<bool> &running);

    // Any thread.
    clk::Rational frameRate() const;
    std::int64_t latencyOffsetNs() const;
    std::int64_t ticks() const;
    std::int64_t repeats() const;
    std::int64_t drops() const;
    std::int64_t intervalCount() const;
    std::int64_t intervalSumNs() const;
    std::int64_t meanIntervalNs() const;
    std::int64_t largestJitterNs() const;
    // False until a lock state was recorded.
    bool hasLockState() const;
    clk::LockState lockState() const;
    std::int64_t lockStateSinceNs() const;
    std::int64_t lockStateChanges() const;
    bool wantsFrames() const;

    // The leg thread's grid, for tests on that thread.
    std::int64_t tickIndex() const { return m_tickIndex; }
    std::int64_t epochNs() const { return m_epochNs; }
    const Config &config() const { return m_config; }
    const TransportCaps &caps() const { return m_caps; }

private:
    static constexpr int kNoLockState = -1;

    void recordLockState(clk::LockState state, std::int64_t atNs);
    void resetIntervals();
    void sendAudio(clk::Rational rate, std::int64_t offsetNs);
    // Sleeps toward `wallNs` in slices of at most `sliceNs`, giving up once
    // `running` clears: a clock re-based far away must not hold a stop.
    void sleepUntil(const clk::WallClock &wall, std::int64_t wallNs, std::int64_t sliceNs,
                    const std::atomic<bool> &running) const;
    std::int64_t audioStartNs(const clk::ClockService &clock, const clk::TimeMap &map) const;

    OutputTransport &m_transport;
    programimage::ProgramRing *m_ring;
    AudioSpanPull &m_pull;
    const Config m_config;
    const TransportCaps m_caps;

    std::atomic<PackedRate> m_rate{0};
    std::atomic<std::int64_t> m_latencyOffsetNs{0};

    std::atomic<std::int64_t> m_ticks{0};
    std::atomic<std::int64_t> m_repeats{0};
    std::atomic<std::int64_t> m_drops{0};
    std::atomic<std::int64_t> m_intervalCount{0};
    std::atomic<std::int64_t> m_intervalSumNs{0};
    std::atomic<std::int64_t> m_meanIntervalNs{0};
    std::atomic<std::int64_t> m_largestJitterNs{0};
    std::atomic<int> m_lockState{kNoLockState};
    std::atomic<std::int64_t> m_lockStateSinceNs{0};
    std::atomic<std::int64_t> m_lockStateChanges{0};
    std::atomic<bool> m_wantsFrames{true};

    // The grid; leg thread only.
    std::int64_t m_tickIndex = 0;
    std::int64_t m_epochNs = 0;
    PackedRate m_epochRate = 0;
    std::int64_t m_lastDeadlineNs = 0;
    bool m_hasLastDeadline = false;
    std::shared_ptr<const programimage::ProgramFrame> m_current;
    // Held one tick longer: an asynchronous transport may still be reading
    // the picture it was handed last.
    std::shared_ptr<const programimage::ProgramFrame> m_previous;
    std::int64_t m_cursor = kNoCursor;
};

} // namespace leg
