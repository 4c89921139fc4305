#include "engine/audioengine/DriftResampler.h"
#include "engine/rt/RtGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

// Counts allocations made by the current thread while counting is on, so a
// test can show that the per-block calls never reach the allocator.
namespace {
thread_local bool t_counting = false;
thread_local int t_allocations = 0;

void *countedAlloc(std::size_t size)
{
    if (t_counting)
        ++t_allocations;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

void *operator new(std::size_t size)
{
    return countedAlloc(size);
}
void *operator new[](std::size_t size)
{
    return countedAlloc(size);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using audioengine::DriftResampler;

constexpr std::int64_t kOne = 1'000'000'000;

// Interleaved test signal: a different sine per channel, sampled at frame j
// (which may be fractional).
double signalAt(double j, int channel)
{
    const double hz = 441.0 + 53.0 * channel;
    return 0.5 * std::sin(2.0 * std::numbers::pi * hz * j / 48000.0 + 0.3 * channel);
}

std::vector<float> signalFrames(std::int64_t first, int frames, int channels)
{
    std::vector<float> v(static_cast<std::size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[static_cast<std::size_t>(i) * channels + c] = static_cast<float>(signalAt(double(first + i), c));
    return v;
}

TEST(DriftResamplerTest, ClampRatioKeepsWithinFiveHundredPpm)
{
    const struct
    {
        std::int64_t in;
        std::int64_t out;
    } cases[] = {
        {0, 999'500'000},
        {-5, 999'500'000},
        {2'000'000'000, 1'000'500'000},
        {999'499'999, 999'500'000},
        {999'500'000, 999'500'000},
        {1'000'000'000, 1'000'000'000},
        {1'000'300'000, 1'000'300'000},
        {1'000'500'001, 1'000'500'000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DriftResampler::clampRatio(c.in), c.out) << c.in;
}

TEST(DriftResamplerTest, InputNeededTruncatesAndClampsTheBlock)
{
    const DriftResampler r(2, 4096);
    const struct
    {
        int outFrames;
        std::int64_t ratio;
        int need;
    } cases[] = {
        {512, 1'000'500'000, 512},   // 512.256 truncated
        {2000, 1'000'500'000, 2001}, // 2001.0
        {256, kOne, 256},
        {256, 999'500'000, 255},     // 255.872
        {256, 5 * kOne, 256},        // ratio clamped: 256.128
        {4096, 1'000'500'000, 4098}, // 4098.048
        {9000, 1'000'500'000, 4098}, // block clamped to maxFrames
        {0, kOne, 0},
        {-10, kOne, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(r.inputNeeded(c.outFrames, c.ratio), c.need) << c.outFrames << " at " << c.ratio;
}

// ceil(maxFrames × 1.0005) input frames, plus the three frames skipped when
// correction takes over from unresampled playback, plus the history.
TEST(DriftResamplerTest, BuffersAreSizedForTheLargestBlockAtTheLargestRatio)
{
    const DriftResampler r(2, 4096);
    EXPECT_EQ(r.maxInputFrames(), 4099 + 3);
    EXPECT_EQ(r.workSamples(), 2u * (4099 + 3 + 4));
    EXPECT_EQ(r.history().size(), 2u * 4);

    const DriftResampler tiny(0, 0);
    EXPECT_EQ(tiny.channels(), 1);
    EXPECT_EQ(tiny.maxFrames(), 1);
    EXPECT_EQ(tiny.maxInputFrames(), 2 + 3); // ceil(1.0005) + 3
    EXPECT_EQ(tiny.workSamples(), 9u);
}

// Channel counts that take the mono and stereo paths, the generic one, and
// the wide loop with and without a remainder.
class DriftResamplerChannels : public ::testing::TestWithParam<int>
{
};

TEST_P(DriftResamplerChannels, UnitRatioDelaysByThreeFramesBitExactly)
{
    const int channels = GetParam();
    DriftResampler r(channels, 256);
    const std::vector<float> input = signalFrames(0, 3 * 256, channels);
    std::vector<float> expected(static_cast<std::size_t>(3) * channels, 0.0f); // history frames 1..3
    expected.insert(expected.end(), input.begin(), input.end() - 3 * channels);

    std::vector<float> output;
    for (int block = 0; block < 3; ++block) {
        ASSERT_EQ(r.inputNeeded(256, kOne), 256);
        std::vector<float> out(static_cast<std::size_t>(256) * channels, -7.0f);
        r.process(input.data() + static_cast<std::size_t>(block) * 256 * channels, 256, out.data(), 256, kOne);
        output.insert(output.end(), out.begin(), out.end());
        EXPECT_EQ(r.phasePpb(), 0);
        // The history is the block's last four input frames.
        const float *last4 = input.data() + (static_cast<std::size_t>(block) * 256 + 252) * channels;
        ASSERT_EQ(r.history().size(), static_cast<std::size_t>(4 * channels));
        EXPECT_EQ(std::memcmp(r.history().data(), last4, r.history().size() * sizeof(float)), 0);
    }
    ASSERT_EQ(output.size(), expected.size());
    EXPECT_EQ(std::memcmp(output.data(), expected.data(), output.size() * sizeof(float)), 0);
}

// Output frame m of a continuous run sits at input position m × ratio − 3;
// block boundaries and block sizes must not disturb it.
TEST_P(DriftResamplerChannels, FollowsTheSignalAcrossBlocksAtDriftRatios)
{
    const int channels = GetParam();
    const int blocks[] = {256, 100, 512, 1, 333, 512, 7, 480};
    for (const std::int64_t ratio : {std::int64_t{1'000'300'000}, std::int64_t{999'600'000}, std::int64_t{1'000'500'000}}) {
        DriftResampler r(channels, 512);
        std::int64_t pulled = 0;
        std::int64_t produced = 0;
        double worst = 0.0;
        for (int round = 0; round < 4; ++round) {
            for (const int frames : blocks) {
                const int need = r.inputNeeded(frames, ratio);
                const std::vector<float> in = signalFrames(pulled, need, channels);
                std::vector<float> out(static_cast<std::size_t>(frames) * channels);
                r.process(in.data(), need, out.data(), frames, ratio);
                pulled += need;
                for (int i = 0; i < frames; ++i) {
                    const double pos = static_cast<double>((produced + i) * ratio) / 1e9 - 3.0;
                    if (pos < 1.0)
                        continue; // still reading the silent history
                    for (int c = 0; c < channels; ++c)
                        worst = std::max(worst, std::abs(out[static_cast<std::size_t>(i) * channels + c] - signalAt(pos, c)));
                }
                produced += frames;
                EXPECT_GE(r.phasePpb(), 0);
                EXPECT_LT(r.phasePpb(), kOne);
            }
        }
        // Everything consumed so far, exactly: the integer phase never slips.
        EXPECT_EQ(pulled, (static_cast<__int128>(produced) * ratio) / kOne) << ratio;
        // Cubic interpolation of sines up to a few kHz at 48 kHz.
        EXPECT_LT(worst, 2e-3) << ratio << " with " << channels << " channels";
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, DriftResamplerChannels, ::testing::Values(1, 2, 3, 8, 16, 19));

TEST(DriftResamplerTest, PrimeFromBypassKeepsTheNewestFrames)
{
    DriftResampler r(2, 64);
    const float first[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; // six frames
    r.primeFromBypass(first, 6);
    EXPECT_EQ(std::vector<float>(r.history().begin(), r.history().end()),
              (std::vector<float>{5, 6, 7, 8, 9, 10, 11, 12}));

    const float two[] = {20, 21, 22, 23};
    r.primeFromBypass(two, 2);
    EXPECT_EQ(std::vector<float>(r.history().begin(), r.history().end()),
              (std::vector<float>{9, 10, 11, 12, 20, 21, 22, 23}));
    EXPECT_EQ(r.phasePpb(), 0);

    r.primeFromBypass(two, 0);
    r.primeFromBypass(nullptr, 2);
    EXPECT_EQ(std::vector<float>(r.history().begin(), r.history().end()),
              (std::vector<float>{9, 10, 11, 12, 20, 21, 22, 23}));

    r.reset();
    EXPECT_EQ(std::vector<float>(r.history().begin(), r.history().end()), std::vector<float>(8, 0.0f));
    EXPECT_EQ(r.phasePpb(), 0);
    EXPECT_EQ(r.pendingSkipFrames(), 0);
}

// After the device played frames unresampled, the first corrected block must
// continue with the first frame not yet played: replaying the three frames
// that precede it in the history would be an audible step backwards.
TEST(DriftResamplerTest, CorrectionJoinsBypassWithoutRepeatingFrames)
{
    const int channels = 2;
    DriftResampler r(channels, 256);
    const std::vector<float> played = signalFrames(0, 256, channels);
    r.primeFromBypass(played.data(), 256);

    // At ratio 1.0 the join is exact: the output is the new input itself.
    ASSERT_EQ(r.inputNeeded(256, kOne), 259);
    const std::vector<float> in = signalFrames(256, 259, channels);
    std::vector<float> out(static_cast<std::size_t>(256) * channels);
    r.process(in.data(), 259, out.data(), 256, kOne);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), out.size() * sizeof(float)), 0);
    EXPECT_EQ(r.pendingSkipFrames(), 0);
    EXPECT_EQ(r.inputNeeded(256, kOne), 256);
}

// The same join with a full-size block at the largest ratio: the request,
// three frames above the plain one, stays within the input budget, and the
// output runs on with no step larger than the signal's own.
TEST(DriftResamplerTest, JoinAtTheLargestBlockAndRatioStaysSmooth)
{
    const int channels = 2;
    const std::int64_t ratio = 1'000'500'000;
    DriftResampler r(channels, 256);
    const std::vector<float> played = signalFrames(0, 256, channels);
    r.primeFromBypass(played.data(), 256);
    std::int64_t pulled = 256;

    float previous = played[255 * channels];
    double largestStep = 0.0;
    for (int block = 0; block < 4; ++block) {
        const int need = r.inputNeeded(256, ratio);
        EXPECT_EQ(need, block == 0 ? 259 : 256) << block; // 256.128, 256.256, ... truncated
        EXPECT_LE(need, r.maxInputFrames());
        const std::vector<float> in = signalFrames(pulled, need, channels);
        std::vector<float> out(static_cast<std::size_t>(256) * channels);
        r.process(in.data(), need, out.data(), 256, ratio);
        pulled += need;
        for (int i = 0; i < 256; ++i) {
            const float s = out[static_cast<std::size_t>(i) * channels];
            largestStep = std::max(largestStep, double(std::abs(s - previous)));
            previous = s;
        }
    }
    EXPECT_EQ(r.pendingSkipFrames(), 0);
    const double ownStep = 0.5 * 2.0 * std::sin(std::numbers::pi * 441.0 / 48000.0);
    EXPECT_LT(largestStep, ownStep * 1.01);
}

TEST(DriftResamplerTest, ShortInputReadsAsSilenceAndLongBlocksEndSilent)
{
    const int channels = 2;
    DriftResampler r(channels, 64);
    std::vector<float> in(static_cast<std::size_t>(64) * channels, 1.0f);
    std::vector<float> out(static_cast<std::size_t>(100) * channels, 9.0f);

    // Half the requested input: the other half must come out silent, not
    // as leftovers of an earlier block.
    r.process(in.data(), 64, out.data(), 64, kOne);
    r.process(in.data(), 32, out.data(), 64, kOne);
    for (int i = 0; i < 64; ++i) {
        const float expected = i < 35 ? 1.0f : 0.0f; // 3 history frames, then 32 new
        EXPECT_EQ(out[static_cast<std::size_t>(i) * channels], expected) << i;
    }

    // More frames than the buffers hold: only maxFrames are rendered, the
    // rest of the caller's buffer is silent, and the oversized input is cut.
    std::vector<float> big(static_cast<std::size_t>(5000) * channels, 1.0f);
    std::fill(out.begin(), out.end(), 9.0f);
    r.process(big.data(), 5000, out.data(), 100, kOne);
    for (int i = 64; i < 100; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i) * channels + 1], 0.0f) << i;
    EXPECT_EQ(r.phasePpb(), 0);

    // No input pointer at all counts as silence.
    r.process(nullptr, 64, out.data(), 64, kOne);
    EXPECT_EQ(out[static_cast<std::size_t>(63) * channels], 0.0f);
}

TEST(DriftResamplerTest, PerBlockCallsNeitherAllocateNorLeaveTheRealTimeSection)
{
    const int channels = 2;
    DriftResampler r(channels, 256);
    const std::vector<float> in = signalFrames(0, 300, channels);
    std::vector<float> out(static_cast<std::size_t>(256) * channels);

    t_allocations = 0;
    {
        rt::RtGuard guard;
        t_counting = true;
        for (const std::int64_t ratio : {kOne, std::int64_t{1'000'300'000}, std::int64_t{999'700'000}}) {
            const int need = r.inputNeeded(256, ratio);
            r.process(in.data(), need, out.data(), 256, ratio);
            r.primeFromBypass(out.data(), 256);
        }
        t_counting = false;
    }
    EXPECT_EQ(t_allocations, 0);
}

} // namespace
