#include "engine/audioengine/BusMixer.h"

#include "engine/audioengine/Biquad.h"
#include "engine/audioengine/BusEq.h"
#include "engine/audioengine/SourceTap.h"
#include "engine/rt/RtGuard.h"
#include "engine/rt/SpscRing.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using audioengine::BusMixer;
using audioengine::Ramp;
using audioengine::SourceTap;

constexpr int kRate = 48000;
constexpr int kBlock = 256;
constexpr std::int64_t kBlockStart = 10'000'000'000;
constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kUnknownTime = std::numeric_limits<std::int64_t>::max();
// 256 frames at 48 kHz.
constexpr std::int64_t kBlockNs = 5'333'333;

// Distinct, exactly representable samples: frame k of the ring is
// (k + 1) / 1024 on the left and its negative on the right.
float sampleAt(std::int64_t k, int channel)
{
    const float v = static_cast<float>(k + 1) / 1024.0f;
    return channel == 0 ? v : -v;
}

void writeFrames(rt::SpscRing &ring, std::int64_t first, std::int64_t count,
                 const std::function<float(std::int64_t, int)> &value = sampleAt)
{
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(ring.channels),
                                           std::vector<float>(static_cast<std::size_t>(count)));
    std::vector<const float *> pointers;
    for (int c = 0; c < ring.channels; ++c) {
        for (std::int64_t k = 0; k < count; ++k)
            planes[c][static_cast<std::size_t>(k)] = value(first + k, c);
        pointers.push_back(planes[c].data());
    }
    ASSERT_EQ(ring.write(pointers.data(), static_cast<std::uint64_t>(count)), static_cast<std::uint64_t>(count));
}

float constantHalf(std::int64_t, int)
{
    return 0.5f;
}

// A two-bus stereo mixer with the equaliser off, so the mixed samples are
// exactly the ring samples times the gains.
struct MixerFixture : ::testing::Test
{
    explicit MixerFixture(int buses = 2, int channels = 2, int capacity = 4096)
        : mixer(buses, channels, kRate, capacity)
    {
        mixer.setEqEnabled(false);
    }

    // A tap on `bus` whose ring holds `frames` frames of sampleAt, open from
    // the start of every block with unity gain, active.
    SourceTap *openTap(int bus = 0, std::int64_t frames = 4 * kBlock)
    {
        SourceTap *tap = mixer.addTap(bus, 8192);
        if (!tap)
            return nullptr;
        writeFrames(tap->ring, 0, frames);
        tap->active.store(true, std::memory_order_release);
        return tap;
    }

    std::vector<float> block(std::int64_t startNs = kBlockStart, int frames = kBlock)
    {
        std::vector<float> out(static_cast<std::size_t>(frames * mixer.channels()), 99.0f);
        mixer.process(out.data(), frames, startNs);
        return out;
    }

    float at(const std::vector<float> &out, int frame, int channel) const
    {
        return out[static_cast<std::size_t>(frame * mixer.channels() + channel)];
    }

    BusMixer mixer;
};

TEST_F(MixerFixture, TapStartsAtTheRoundedFrameAndIsSkippedBeyondTheBlock)
{
    struct Case
    {
        std::int64_t offsetNs; // startNs - blockStartNs; kNoTime for none
        int from;              // -1: skipped
    } cases[] = {
        {kNoTime, 0},
        {0, 0},
        {-5'000'000, 0},
        {1'000'000, 48},
        {1'010'416, 48}, // just under 48.5 frames
        {1'010'417, 49}, // 48.5 frames rounds up
        {5'322'916, 255},
        {5'322'917, -1}, // rounds to frame 256, past the block
        {999'999'999, -1},
        {1'000'000'000, -1}, // a second or more ahead is not looked at
    };
    for (const Case &c : cases) {
        BusMixer fresh(1, 2, kRate, 4096);
        fresh.setEqEnabled(false);
        SourceTap *tap = fresh.addTap(0, 4096);
        ASSERT_NE(tap, nullptr);
        writeFrames(tap->ring, 0, kBlock);
        tap->startNs.store(c.offsetNs == kNoTime ? kNoTime : kBlockStart + c.offsetNs);
        tap->active.store(true);

        std::vector<float> out(2 * kBlock, 99.0f);
        fresh.process(out.data(), kBlock, kBlockStart);
        const std::string what = "start offset " + std::to_string(c.offsetNs);
        const int from = c.from < 0 ? kBlock : c.from;
        for (int i = 0; i < kBlock; ++i) {
            const float left = i < from ? 0.0f : sampleAt(i - from, 0);
            const float right = i < from ? 0.0f : sampleAt(i - from, 1);
            ASSERT_EQ(out[2 * i], left) << what << ", frame " << i;
            ASSERT_EQ(out[2 * i + 1], right) << what << ", frame " << i;
        }
        EXPECT_EQ(tap->framesConsumed.load(), kBlock - from) << what;
        EXPECT_EQ(tap->underrunFrames.load(), 0) << what;
    }
}

TEST_F(MixerFixture, SwitchSplitsTheBlockBetweenPreAndPostRamp)
{
    struct Case
    {
        std::int64_t startOffsetNs;
        std::int64_t switchOffsetNs;
        int from;
        int to;
    } cases[] = {
        {kNoTime, kNoTime, 0, kBlock},
        {kNoTime, 2'083'333, 0, 100},         // 99.99998 frames
        {1'000'000, 2'083'333, 48, 100},      // starts, then switches
        {2'083'333, 1'000'000, 100, 100},     // switch before the start: all post
        {kNoTime, 0, 0, 0},                   // at the block start
        {kNoTime, -1, 0, 0},                  // already passed
        {kNoTime, 999'999'999, 0, kBlock},    // later than this block
        {kNoTime, 1'000'000'000, 0, kBlock},  // too far ahead to look at
    };
    for (const Case &c : cases) {
        BusMixer fresh(1, 2, kRate, 4096);
        fresh.setEqEnabled(false);
        SourceTap *tap = fresh.addTap(0, 4096);
        writeFrames(tap->ring, 0, kBlock);
        tap->startNs.store(c.startOffsetNs == kNoTime ? kNoTime : kBlockStart + c.startOffsetNs);
        tap->preRamp.store({1.0f, 1.0f});
        tap->postRamp.store({0.25f, 1.0f});
        tap->switchNs.store(c.switchOffsetNs == kNoTime ? kNoTime : kBlockStart + c.switchOffsetNs);
        tap->active.store(true);

        std::vector<float> out(2 * kBlock, 99.0f);
        fresh.process(out.data(), kBlock, kBlockStart);
        const std::string what = "start " + std::to_string(c.startOffsetNs) + ", switch " +
                                 std::to_string(c.switchOffsetNs);
        for (int i = 0; i < kBlock; ++i) {
            const float gain = i < c.from ? 0.0f : i < c.to ? 1.0f : 0.25f;
            const float expected = i < c.from ? 0.0f : sampleAt(i - c.from, 0) * gain;
            ASSERT_EQ(out[2 * i], expected) << what << ", frame " << i;
        }
        EXPECT_EQ(tap->gain.load(), c.to < kBlock ? 0.25f : 1.0f) << what;
    }
}

TEST_F(MixerFixture, RampedSegmentInterpolatesFromStartToEndGain)
{
    SourceTap *tap = openTap();
    tap->gain.store(0.0f);
    tap->preRamp.store({1.0f, 1.0f / 512.0f});
    const std::vector<float> out = block();
    // 256 frames of a 1/512 step: 0 to 0.5, reached at the last frame.
    for (int i = 0; i < kBlock; ++i)
        ASSERT_NEAR(at(out, i, 0), sampleAt(i, 0) * (0.5f * i / 255.0f), 1e-6) << i;
    EXPECT_EQ(tap->gain.load(), 0.5f);
    EXPECT_EQ(tap->previousGain.load(), 0.5f);
}

TEST_F(MixerFixture, JumpRampHasTheTargetOnTheFirstFrame)
{
    SourceTap *tap = openTap();
    tap->gain.store(0.0f);
    tap->preRamp.store({0.5f, 1.0f});
    const std::vector<float> out = block();
    EXPECT_EQ(at(out, 0, 0), sampleAt(0, 0) * 0.5f);
    EXPECT_EQ(at(out, 255, 1), sampleAt(255, 1) * 0.5f);
}

TEST_F(MixerFixture, TrimScalesEverySample)
{
    SourceTap *tap = openTap();
    tap->trim.store(0.25f);
    const std::vector<float> out = block();
    EXPECT_EQ(at(out, 7, 0), sampleAt(7, 0) * 0.25f);
    EXPECT_EQ(at(out, 200, 1), sampleAt(200, 1) * 0.25f);
}

// A fade scheduled behind a jump ramp: once its switch time has passed, every
// block begins with an empty stretch under the jump ramp. The fade must go on
// from where it stood, not restart at the jump's level each block.
TEST_F(MixerFixture, FadeAfterAPassedSwitchFinishesAndSilencesTheTap)
{
    SourceTap *tap = openTap(0, 8 * kBlock);
    tap->gain.store(1.0f);
    tap->preRamp.store({1.0f, 1.0f});
    tap->postRamp.store({0.0f, 1.0f / 960.0f});
    tap->switchNs.store(kBlockStart - 1);
    tap->stopWhenSilent.store(true);

    const float ends[] = {1.0f - 256.0f / 960.0f, 1.0f - 512.0f / 960.0f, 1.0f - 768.0f / 960.0f, 0.0f};
    for (int b = 0; b < 4; ++b) {
        ASSERT_TRUE(tap->active.load()) << "block " << b;
        block(kBlockStart + b * kBlockNs);
        EXPECT_NEAR(tap->gain.load(), ends[b], 1e-5) << "block " << b;
    }
    EXPECT_FALSE(tap->active.load());
    EXPECT_TRUE(tap->silenced.load());
    EXPECT_EQ(tap->framesConsumed.load(), 4 * kBlock);
}

TEST_F(MixerFixture, SilentTapWithoutStopWhenSilentKeepsConsuming)
{
    SourceTap *tap = openTap();
    tap->preRamp.store({0.0f, 1.0f});
    for (int b = 0; b < 2; ++b) {
        const std::vector<float> out = block(kBlockStart + b * kBlockNs);
        for (float v : out)
            ASSERT_EQ(v, 0.0f);
    }
    EXPECT_TRUE(tap->active.load());
    EXPECT_FALSE(tap->silenced.load());
    EXPECT_EQ(tap->framesConsumed.load(), 2 * kBlock);
    EXPECT_EQ(tap->underrunFrames.load(), 0);
}

TEST_F(MixerFixture, MasterRampEndsEachBlockOnTheTwentyMillisecondSlope)
{
    struct Case
    {
        float from;
        float to;
        std::vector<float> blockEnds;
    } cases[] = {
        // A 20 ms ramp at 48 kHz moves 1/960 per frame: 256/960 per block.
        {0.0f, 1.0f, {0.2667f, 0.5333f, 0.8f, 1.0f}},
        {0.5f, 1.0f, {0.7667f, 1.0f}},
        {1.0f, 0.25f, {0.7333f, 0.4667f, 0.25f}},
    };
    for (const Case &c : cases) {
        BusMixer fresh(1, 2, kRate, 4096);
        fresh.setEqEnabled(false);
        SourceTap *tap = fresh.addTap(0, 8192);
        writeFrames(tap->ring, 0, 8 * kBlock, [](std::int64_t, int) { return 1.0f; });
        tap->active.store(true);
        std::vector<float> out(2 * kBlock);

        fresh.setMasterGain(0, c.from, 0.0);
        fresh.process(out.data(), kBlock, kBlockStart);
        ASSERT_EQ(out[0], c.from);
        fresh.setMasterGain(0, c.to);
        EXPECT_EQ(fresh.masterGain(0), c.to);

        float previous = c.from;
        for (std::size_t b = 0; b < c.blockEnds.size(); ++b) {
            fresh.process(out.data(), kBlock, kBlockStart + static_cast<std::int64_t>(b + 1) * kBlockNs);
            const float end = c.blockEnds[b];
            EXPECT_NEAR(out[2 * 255], end, 5e-5) << "from " << c.from << ", block " << b;
            EXPECT_NEAR(out[2 * 255 + 1], end, 5e-5);
            // Linear inside the block, from the last block's end.
            EXPECT_NEAR(out[0], previous, 1e-6);
            EXPECT_NEAR(out[2 * 100], previous + (out[2 * 255] - previous) * 100.0f / 255.0f, 1e-6);
            previous = out[2 * 255];
        }
    }
}

TEST_F(MixerFixture, MasterGainIsNeverNegativeOrNaN)
{
    SourceTap *tap = openTap();
    (void)tap;
    mixer.setMasterGain(0, -2.0f, 0.0);
    EXPECT_EQ(mixer.masterGain(0), 0.0f);
    block();
    mixer.setMasterGain(0, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(mixer.masterGain(0), 0.0f);
    block(kBlockStart + kBlockNs);
    // Recovers with an ordinary ramp: nothing stuck at NaN.
    mixer.setMasterGain(0, 1.0f, 0.0);
    const std::vector<float> out = block(kBlockStart + 2 * kBlockNs);
    EXPECT_EQ(at(out, 10, 0), sampleAt(2 * kBlock + 10, 0));
    EXPECT_EQ(mixer.masterGain(-1), 0.0f);
    EXPECT_EQ(mixer.masterGain(2), 0.0f);
}

TEST_F(MixerFixture, UnderrunsCountOnlyWhereTheSegmentWasMeantToBeHeard)
{
    struct Case
    {
        const char *what;
        float gain;
        Ramp ramp;
        std::int64_t framesInRing;
        std::int64_t underrun;
    } cases[] = {
        {"audible, ring short", 1.0f, {1.0f, 1.0f}, 100, 156},
        {"audible, ring full", 1.0f, {1.0f, 1.0f}, kBlock, 0},
        {"fade-in on an empty ring", 0.0f, {1.0f, 1.0f / 960.0f}, 0, kBlock},
        {"fade-out on an empty ring", 0.5f, {0.0f, 1.0f / 960.0f}, 0, kBlock},
        {"silent on an empty ring", 0.0f, {0.0f, 1.0f}, 0, 0},
    };
    for (const Case &c : cases) {
        BusMixer fresh(1, 2, kRate, 4096);
        SourceTap *tap = fresh.addTap(0, 4096);
        writeFrames(tap->ring, 0, c.framesInRing);
        tap->gain.store(c.gain);
        tap->preRamp.store(c.ramp);
        tap->active.store(true);
        std::vector<float> out(2 * kBlock);
        fresh.process(out.data(), kBlock, kBlockStart);
        EXPECT_EQ(tap->underrunFrames.load(), c.underrun) << c.what;
        EXPECT_EQ(tap->framesConsumed.load(), c.framesInRing) << c.what;
        EXPECT_EQ(fresh.totalUnderrunFrames(), c.underrun) << c.what;
        // A removed tap's underruns stay counted.
        fresh.removeTap(tap);
        EXPECT_EQ(fresh.tapCount(), 0u);
        EXPECT_EQ(fresh.totalUnderrunFrames(), c.underrun) << c.what;
    }
}

TEST_F(MixerFixture, FrameZeroTimeFollowsTheSegmentStartAndConsumption)
{
    SourceTap *tap = openTap();
    tap->startNs.store(kBlockStart + 1'000'000); // frame 48
    block();
    EXPECT_EQ(tap->frameZeroNs.load(), kBlockStart + 1'000'000);
    // 208 frames consumed: the next block's frame 0 continues after them.
    const std::int64_t next = kBlockStart + 7'000'000;
    block(next);
    EXPECT_EQ(tap->frameZeroNs.load(), next - 4'333'333);
    // Without a block time the last known value stays.
    block(kUnknownTime);
    EXPECT_EQ(tap->frameZeroNs.load(), next - 4'333'333);
}

TEST_F(MixerFixture, UnknownBlockTimePlaysScheduledTapsFromTheBlockStart)
{
    // Far-apart times also must not overflow the distance arithmetic.
    SourceTap *tap = openTap();
    tap->startNs.store(-5);
    tap->preRamp.store({1.0f, 1.0f});
    tap->postRamp.store({0.5f, 1.0f});
    tap->switchNs.store(std::numeric_limits<std::int64_t>::min() + 1);
    const std::vector<float> out = block(kUnknownTime);
    EXPECT_EQ(at(out, 0, 0), sampleAt(0, 0) * 0.5f);
    EXPECT_EQ(tap->framesConsumed.load(), kBlock);

    BusMixer far(1, 2, kRate, 4096);
    SourceTap *late = far.addTap(0, 4096);
    writeFrames(late->ring, 0, kBlock);
    late->startNs.store(std::numeric_limits<std::int64_t>::max() - 1);
    late->active.store(true);
    std::vector<float> buffer(2 * kBlock);
    far.process(buffer.data(), kBlock, std::numeric_limits<std::int64_t>::min() + 2);
    EXPECT_EQ(late->framesConsumed.load(), 0);
}

// The equaliser against the same ten stages run one channel and one band at
// a time, each sample rounded to float between stages.
struct ReferenceEq
{
    explicit ReferenceEq(const audioengine::BusEqCoeffs &coeffs) { setCoeffs(coeffs); }

    void setCoeffs(const audioengine::BusEqCoeffs &coeffs)
    {
        for (auto &channel : stages)
            for (int band = 0; band < audioengine::kEqBands; ++band)
                channel[band].setCoeffs(coeffs.bands[band]);
    }

    void run(std::vector<float> &samples, int channel)
    {
        for (auto &stage : stages[channel])
            for (float &s : samples)
                s = static_cast<float>(stage.process(s));
    }

    std::array<std::array<audioengine::Biquad, audioengine::kEqBands>, 2> stages;
};

float noise(std::int64_t k, int channel)
{
    const auto h = static_cast<std::uint32_t>((k + 1) * 2654435761u + static_cast<std::uint32_t>(channel) * 40503u);
    return static_cast<float>(h % 20001u) / 20000.0f - 0.5f;
}

const double kBandGains[] = {6.0, -3.0, 12.0, -24.0, 4.5, 0.5, -9.0, 3.0, 11.0, -6.0};

TEST_F(MixerFixture, EqualiserMatchesStagesRunOneByOne)
{
    audioengine::BusEq settings(kRate);
    mixer.setEqEnabled(0, true);
    for (int band = 0; band < audioengine::kEqBands; ++band) {
        mixer.setEqBandGain(0, band, kBandGains[band]);
        settings.setBandGain(band, kBandGains[band]);
    }
    EXPECT_TRUE(mixer.isEqEnabled(0));
    EXPECT_EQ(mixer.eqBandGain(0, 3), -24.0);
    ReferenceEq reference(settings.newestCoeffs());

    SourceTap *tap = mixer.addTap(0, 8192);
    writeFrames(tap->ring, 0, 8 * kBlock, noise);
    tap->active.store(true);
    for (int b = 0; b < 8; ++b) {
        const std::vector<float> out = block(kBlockStart + b * kBlockNs);
        for (int channel = 0; channel < 2; ++channel) {
            std::vector<float> expected(kBlock);
            for (int i = 0; i < kBlock; ++i)
                expected[i] = noise(b * kBlock + i, channel);
            reference.run(expected, channel);
            for (int i = 0; i < kBlock; ++i)
                ASSERT_NEAR(at(out, i, channel), expected[i], 2e-5) << "block " << b << ", frame " << i;
        }
    }
}

TEST_F(MixerFixture, SwitchingTheEqualiserOnClearsItsStateAndGainChangesKeepIt)
{
    audioengine::BusEq settings(kRate);
    mixer.setEqEnabled(0, true);
    mixer.setEqBandGain(0, 2, 12.0);
    settings.setBandGain(2, 12.0);
    ReferenceEq reference(settings.newestCoeffs());

    SourceTap *tap = mixer.addTap(0, 8192);
    tap->active.store(true);
    const auto impulse = [&](int b) {
        writeFrames(tap->ring, 0, 1, [](std::int64_t, int) { return 1.0f; });
        return block(kBlockStart + b * kBlockNs);
    };
    const auto expect = [&](const std::vector<float> &out, std::vector<float> input, const char *what) {
        reference.run(input, 0);
        for (int i = 0; i < kBlock; ++i)
            ASSERT_NEAR(at(out, i, 0), input[i], 2e-6) << what << ", frame " << i;
    };
    std::vector<float> unit(kBlock, 0.0f);
    unit[0] = 1.0f;
    const std::vector<float> silence(kBlock, 0.0f);

    expect(impulse(0), unit, "impulse");
    // No tap audio: the filter tail still rings out.
    std::vector<float> tail = block(kBlockStart + kBlockNs);
    EXPECT_GT(std::fabs(at(tail, 10, 0)), 1e-4f);
    expect(tail, silence, "tail");

    // A gain change while on keeps the state: the tail goes on under the
    // new setting.
    mixer.setEqBandGain(0, 2, 6.0);
    settings.setBandGain(2, 6.0);
    reference.setCoeffs(settings.newestCoeffs());
    expect(block(kBlockStart + 2 * kBlockNs), silence, "tail after a gain change");

    // Off: the signal passes dry. On again: from rest, so silence in is
    // silence out although the state was not drained.
    mixer.setEqEnabled(0, false);
    const std::vector<float> dry = impulse(3);
    EXPECT_EQ(at(dry, 0, 0), 1.0f);
    EXPECT_EQ(at(dry, 1, 0), 0.0f);
    mixer.setEqEnabled(0, true);
    for (float v : block(kBlockStart + 4 * kBlockNs))
        ASSERT_EQ(v, 0.0f);
}

TEST(BusMixerTest, MonoSummingOfALeftOnlySourceGivesHalfOnBothChannels)
{
    BusMixer mixer(1, 2, kRate, 4096);
    mixer.setEqEnabled(false);
    rt::SpscRing mono(1, 4096);
    SourceTap *tap = mixer.addExternalTap(0, mono);
    ASSERT_NE(tap, nullptr);
    writeFrames(mono, 0, 2 * kBlock);
    tap->active.store(true);

    std::vector<float> out(2 * kBlock);
    mixer.process(out.data(), kBlock, kBlockStart);
    // One ring channel reaches the left bus channel only.
    EXPECT_EQ(out[2 * 9], sampleAt(9, 0));
    EXPECT_EQ(out[2 * 9 + 1], 0.0f);

    mixer.setMonoSumming(0, true);
    EXPECT_TRUE(mixer.isMonoSumming(0));
    mixer.process(out.data(), kBlock, kBlockStart + kBlockNs);
    EXPECT_EQ(out[2 * 9], 0.5f * sampleAt(kBlock + 9, 0));
    EXPECT_EQ(out[2 * 9 + 1], 0.5f * sampleAt(kBlock + 9, 0));
    EXPECT_EQ(mono.readCount.load(), static_cast<std::uint64_t>(2 * kBlock));
}

TEST(BusMixerTest, BusesWriteTheirChannelPairAndUnroutedBusesAreStillMetered)
{
    BusMixer mixer(2, 4, kRate, 4096);
    mixer.setEqEnabled(false);
    ASSERT_TRUE(mixer.matrix().assignPair(0, 1));
    mixer.matrix().unassign(1);
    mixer.matrix().publish();
    for (int bus = 0; bus < 2; ++bus) {
        SourceTap *tap = mixer.addTap(bus, 4096);
        writeFrames(tap->ring, 0, kBlock, constantHalf);
        tap->active.store(true);
    }
    std::vector<float> out(4 * kBlock, 99.0f);
    mixer.process(out.data(), kBlock, kBlockStart);
    for (int i = 0; i < kBlock; ++i) {
        ASSERT_EQ(out[4 * i + 0], 0.0f);
        ASSERT_EQ(out[4 * i + 1], 0.0f);
        ASSERT_EQ(out[4 * i + 2], 0.5f);
        ASSERT_EQ(out[4 * i + 3], 0.5f);
    }
    const auto levels = mixer.takeBusLevels();
    ASSERT_EQ(levels.size(), 4u);
    for (const auto &level : levels) {
        EXPECT_EQ(level.peak, 0.5f);
        EXPECT_FLOAT_EQ(level.rms, 0.5f);
    }
}

TEST(BusMixerTest, OneChannelDeviceSumsBothBusChannels)
{
    BusMixer mixer(1, 1, kRate, 4096);
    mixer.setEqEnabled(false);
    ASSERT_TRUE(mixer.matrix().assignPair(0, 0));
    mixer.matrix().publish();
    SourceTap *tap = mixer.addTap(0, 4096);
    writeFrames(tap->ring, 0, kBlock, [](std::int64_t, int c) { return c == 0 ? 0.25f : 0.5f; });
    tap->active.store(true);
    std::vector<float> out(kBlock);
    mixer.process(out.data(), kBlock, kBlockStart);
    EXPECT_EQ(out[0], 0.75f);
    EXPECT_EQ(out[255], 0.75f);
}

TEST(BusMixerTest, BlockBeyondCapacityLeavesTheExcessSilentAndCountsIt)
{
    BusMixer mixer(1, 2, kRate, 64);
    mixer.setEqEnabled(false);
    SourceTap *tap = mixer.addTap(0, 4096);
    writeFrames(tap->ring, 0, kBlock);
    tap->active.store(true);
    std::vector<float> out(2 * 74, 99.0f);
    mixer.process(out.data(), 74, kBlockStart);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(out[2 * i], sampleAt(i, 0)) << i;
    for (int i = 64; i < 74; ++i)
        ASSERT_EQ(out[2 * i], 0.0f) << i;
    EXPECT_EQ(mixer.blockOverflowFrames(), 10);
    EXPECT_EQ(tap->framesConsumed.load(), 64);
}

TEST(BusMixerTest, LevelsOfConstantHalfAreHalfAndTheNextTakeIsEmpty)
{
    BusMixer mixer(2, 2, kRate, 4096);
    mixer.setEqEnabled(false);
    SourceTap *tap = mixer.addTap(1, 4096);
    writeFrames(tap->ring, 0, 2 * kBlock, constantHalf);
    tap->active.store(true);
    std::vector<float> out(2 * kBlock);
    mixer.process(out.data(), kBlock, kBlockStart);
    mixer.process(out.data(), kBlock, kBlockStart + kBlockNs);

    const auto accums = mixer.takeBusLevelAccums();
    ASSERT_EQ(accums.size(), 4u);
    EXPECT_EQ(accums[2].frames, 2u * kBlock);
    EXPECT_DOUBLE_EQ(accums[2].sumSquares, 0.25 * 2 * kBlock);
    EXPECT_EQ(accums[0].frames, 2u * kBlock); // a silent bus is metered too
    EXPECT_EQ(accums[0].peak, 0.0f);

    writeFrames(tap->ring, 0, kBlock, constantHalf);
    mixer.process(out.data(), kBlock, kBlockStart + 2 * kBlockNs);
    const auto levels = mixer.takeBusLevels();
    EXPECT_EQ(levels[2].peak, 0.5f);
    EXPECT_EQ(levels[2].rms, 0.5f);
    EXPECT_EQ(levels[3].rms, 0.5f);
    EXPECT_EQ(levels[0].rms, 0.0f);
    for (const auto &level : mixer.takeBusLevels()) {
        EXPECT_EQ(level.peak, 0.0f);
        EXPECT_EQ(level.rms, 0.0f);
    }
}

bool denormalsSurvive()
{
    volatile float a = 1e-30f;
    volatile float b = 1e-10f;
    return a * b > 0.0f;
}

TEST(BusMixerTest, DenormalResultsAreFlushedWhileMixingOnly)
{
    // Start from the default mode: a library loaded into the process (built
    // with fast-math start-up code) may already have switched flushing on.
    std::fenv_t callerMode;
    std::fegetenv(&callerMode);
    std::fesetenv(FE_DFL_ENV);
    ASSERT_TRUE(denormalsSurvive());

    BusMixer mixer(1, 2, kRate, 4096);
    mixer.setEqEnabled(false);
    SourceTap *tap = mixer.addTap(0, 4096);
    writeFrames(tap->ring, 0, kBlock, [](std::int64_t, int) { return 1e-30f; });
    tap->trim.store(1e-10f);
    tap->active.store(true);
    std::vector<float> out(2 * kBlock, 99.0f);
    mixer.process(out.data(), kBlock, kBlockStart);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[511], 0.0f);
    // The caller's mode is back afterwards.
    EXPECT_TRUE(denormalsSurvive());
    std::fesetenv(&callerMode);
}

TEST(BusMixerTest, TapTableHoldsFiveHundredTwelveAndReusesTheLowestFreeSlot)
{
    BusMixer mixer(2, 2, kRate, 256);
    rt::SpscRing stereo(2, 16);
    rt::SpscRing wide(3, 16);
    rt::SpscRing none(0, 16);
    EXPECT_EQ(mixer.addTap(-1, 16), nullptr);
    EXPECT_EQ(mixer.addTap(2, 16), nullptr);
    EXPECT_EQ(mixer.addExternalTap(0, wide), nullptr);
    EXPECT_EQ(mixer.addExternalTap(0, none), nullptr);
    EXPECT_EQ(mixer.addExternalTap(5, stereo), nullptr);
    auto spare = std::make_unique<SourceTap>(2, 16);
    EXPECT_EQ(mixer.publishTap(3, spare), nullptr);
    EXPECT_NE(spare, nullptr); // refused: still the caller's

    std::vector<SourceTap *> taps;
    for (int i = 0; i < BusMixer::kMaxTaps; ++i) {
        taps.push_back(i % 2 ? mixer.addTap(i % 2, 16) : mixer.addExternalTap(0, stereo));
        ASSERT_NE(taps.back(), nullptr) << i;
        EXPECT_EQ(taps.back()->bus, i % 2);
    }
    EXPECT_EQ(mixer.addTap(0, 16), nullptr);
    EXPECT_EQ(mixer.publishTap(0, spare), nullptr);
    EXPECT_EQ(mixer.tapCount(), 512u);

    mixer.removeTap(taps[7]);
    mixer.removeTap(taps[3]);
    mixer.removeTap(nullptr);
    mixer.removeTap(spare.get()); // not held: ignored
    EXPECT_EQ(mixer.tapCount(), 510u);
    EXPECT_EQ(mixer.tap(3), taps[4]);

    SourceTap *published = mixer.publishTap(1, spare);
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(spare, nullptr);
    EXPECT_EQ(published->bus, 1);
    EXPECT_EQ(mixer.tap(3), published); // slot 3 again
    EXPECT_EQ(mixer.tap(7), taps[8]);   // slot 7 is still free
    EXPECT_NE(mixer.addTap(0, 16), nullptr);
    EXPECT_EQ(mixer.tapCount(), 512u);
    EXPECT_EQ(mixer.tap(512), nullptr);
}

TEST(BusMixerTest, BadBusAndBandIndicesAreIgnored)
{
    BusMixer mixer(1, 2, kRate, 256);
    mixer.setEqBandGain(1, 0, 6.0);
    mixer.setEqBandGain(0, 10, 6.0);
    mixer.setEqBandGain(0, 4, 40.0);
    EXPECT_EQ(mixer.eqBandGain(0, 4), 12.0);
    EXPECT_EQ(mixer.eqBandGain(1, 0), 0.0);
    EXPECT_EQ(mixer.eqBandGain(0, 10), 0.0);
    mixer.setEqEnabled(3, false);
    EXPECT_TRUE(mixer.isEqEnabled(0));
    EXPECT_FALSE(mixer.isEqEnabled(3));
    mixer.setMonoSumming(-1, true);
    EXPECT_FALSE(mixer.isMonoSumming(-1));
    EXPECT_EQ(BusMixer::eqIndex(3, 1, 4), 74);
}

#if HVX_RT_CHECKS
TEST(BusMixerDeathTest, WaitingInsideTheCallbackStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            BusMixer mixer(1, 2, kRate, 256);
            SourceTap *tap = mixer.addTap(0, 16);
            rt::RtGuard callback;
            mixer.removeTap(tap);
        },
        "BusMixer::waitForInFlightCallback called inside a real-time section");
}
#endif

} // namespace

namespace {

// The mixing thread meters while another thread takes the levels: every take
// must pair a sum with the frames it came from. A constant half can only
// read as exactly half, never above its peak.
TEST(BusMixerLevelsRaceTest, TakesWhileMixingPairSumsWithTheirFrames)
{
    BusMixer mixer(2, 2, kRate, 4096);
    mixer.setEqEnabled(false);
    SourceTap *tap = mixer.addTap(1, 4096);
    tap->active.store(true);
    constexpr int kBlocks = 20000;
    std::atomic<bool> done{false};
    std::thread mixing([&] {
        std::vector<float> out(2 * kBlock);
        for (int i = 0; i < kBlocks; ++i) {
            writeFrames(tap->ring, 0, kBlock, constantHalf);
            mixer.process(out.data(), kBlock, kBlockStart + i * kBlockNs);
        }
        done.store(true);
    });

    int wrong = 0;
    std::uint64_t frames = 0;
    const auto check = [&] {
        const auto accums = mixer.takeBusLevelAccums();
        frames += accums[2].frames;
        if (accums[2].frames > 0 && accums[2].sumSquares != 0.25 * double(accums[2].frames))
            ++wrong;
    };
    while (!done.load())
        check();
    mixing.join();
    check();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(frames, std::uint64_t(kBlocks) * kBlock) << "every block is reported exactly once";
}

} // namespace
