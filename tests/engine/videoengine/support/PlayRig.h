#pragma once

#include "engine/clk/ClockService.h"
#include "engine/rt/SpscRing.h"
#include "engine/videoengine/FanoutSink.h"
#include "engine/videoengine/SourceFrameQueue.h"
#include "tests/engine/clk/FakeWallClock.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace videotest {

constexpr std::int64_t kMs = 1'000'000;
constexpr int kRate = 48000;

// The media clock as the engine runs it, on a wall clock the test steps: each
// step renders one block of frames.
class SteppedClock
{
public:
    SteppedClock();
    std::int64_t nowNs() const { return m_clock.mediaNowNs(); }
    void advanceMs(std::int64_t ms);
    clk::ClockService &service() { return m_clock; }

private:
    clktest::FakeWallClock m_wall;
    clk::ClockService m_clock;
};

// Takes pictures from a frame queue by token the way a renderer does: the
// newest entry due at the time it presents, never the same token twice.
class TakingConsumer
{
public:
    struct Shown
    {
        std::int64_t dueNs = 0;
        std::int64_t mediaNs = 0;
        int frameNumber = -2; // -1: the white flash picture
    };

    explicit TakingConsumer(int depth = 8);
    void tick(std::int64_t nowNs);

    const std::shared_ptr<videoengine::SourceFrameQueue> &queue() const { return m_queue; }
    const std::vector<Shown> &shown() const { return m_shown; }

private:
    std::shared_ptr<videoengine::SourceFrameQueue> m_queue;
    std::uint64_t m_lastToken = 0;
    std::vector<Shown> m_shown;
};

// Bus rings drained at the clock's pace from a starting time, as an audio
// device would; what ring 0's first channel gives is kept, underruns as
// silence.
class RingReader
{
public:
    RingReader(int rings, int channels, std::uint64_t frames);
    std::vector<rt::SpscRing *> rings() const;
    // Reads everything due from `startNs` up to `nowNs`.
    void readUntil(std::int64_t startNs, std::int64_t nowNs);
    void setDraining(bool on) { m_draining = on; }

    const std::vector<float> &heard() const { return m_heard; }
    // Index of the first sample louder than `threshold`; -1 when none.
    std::int64_t firstLoudSample(float threshold = 0.1f) const;
    std::uint64_t framesWritten() const;

private:
    std::vector<std::unique_ptr<rt::SpscRing>> m_rings;
    std::vector<float> m_heard;
    std::vector<std::vector<float>> m_scratch;
    std::int64_t m_framesRead = 0;
    bool m_draining = true;
};

} // namespace videotest
