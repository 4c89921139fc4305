#include "engine/audioengine/DeviceDiscipline.h"
#include "engine/audioengine/DriftResampler.h"
#include "engine/clk/ClockService.h"
#include "engine/clk/TimeMap.h"
#include "tests/engine/clk/FakeWallClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using audioengine::DeviceDiscipline;
using audioengine::DriftResampler;

constexpr std::int64_t kOne = 1'000'000'000;
constexpr std::int64_t kStartNs = 1'000'000'000'000;
constexpr int kRate = 48000;

// A media clock paced by the steady clock from kStartNs on, as the silent
// device gives it.
clk::TimeMap freeMap()
{
    clk::TimeMap map;
    map.wallAnchorNs = kStartNs;
    map.sampleRate = kRate;
    map.generation = 1;
    map.state = clk::LockState::Free;
    return map;
}

TEST(DeviceDisciplineTest, StartsDisengagedWithTheMediaClocksEstimator)
{
    const DeviceDiscipline d;
    EXPECT_FALSE(d.engaged());
    EXPECT_FALSE(d.targetLatched());
    EXPECT_EQ(d.lastRatioPpb(), kOne);
    EXPECT_EQ(d.maxCorrectionPpb, 300'000);
    EXPECT_EQ(d.phaseTimeConstantNs, 10'000'000'000);
    EXPECT_EQ(d.maxPhaseCorrectionPpb, 100'000);
    const clk::DriftEstimator &e = d.estimator();
    EXPECT_EQ(e.windowNs, 1'000'000'000);
    EXPECT_EQ(e.maxWindows, 16);
    EXPECT_EQ(e.errorDivisor, 16);
    EXPECT_EQ(e.maxStepNs, 1'000'000);
    EXPECT_EQ(e.minWindows, 2);
    EXPECT_TRUE(e.reanchorEachWindow);
    EXPECT_EQ(e.ratio, kOne);
}

// Feeds a device that runs exactly at its nominal rate, one 256-frame block
// at a time, with everything it played mixed in time; returns the device
// time reached.
std::int64_t runNominal(DeviceDiscipline &d, const clk::TimeMap &map, std::int64_t fromNs, std::int64_t untilNs)
{
    std::int64_t frames = fromNs * kRate / kOne;
    std::int64_t deviceNs = fromNs;
    while (deviceNs < untilNs) {
        frames += 256;
        deviceNs = frames * kOne / kRate;
        d.update(deviceNs, deviceNs, kStartNs + deviceNs, map);
    }
    return deviceNs;
}

TEST(DeviceDisciplineTest, EngagesAfterTwoWindowsAndHoldsTheOffsetItFound)
{
    DeviceDiscipline d;
    const clk::TimeMap map = freeMap();
    d.resetTo(0, kStartNs);
    runNominal(d, map, 0, 1'990'000'000);
    EXPECT_FALSE(d.engaged());
    EXPECT_EQ(d.lastRatioPpb(), kOne);
    const std::int64_t at = runNominal(d, map, 1'990'000'000, 2'100'000'000);
    ASSERT_TRUE(d.engaged());
    EXPECT_TRUE(d.targetLatched());
    // Estimate and map ratio both 1.0, offset unchanged: no correction.
    EXPECT_EQ(d.lastRatioPpb(), kOne);

    // The phase term pulls a tenth of the offset error per second, at most
    // 100 ppm; audio running ahead of the media clock slows the device down.
    const struct
    {
        std::int64_t aheadNs;
        std::int64_t ratio;
    } cases[] = {
        {0, kOne},
        {500'000, kOne - 50'000},
        {-200'000, kOne + 20'000},
        {999'990, kOne - 99'999},
        {5'000'000, kOne - 100'000},
        {-5'000'000, kOne + 100'000},
    };
    std::int64_t deviceNs = at;
    for (const auto &c : cases) {
        deviceNs += 5'333'333;
        EXPECT_EQ(d.update(deviceNs, deviceNs + c.aheadNs, kStartNs + deviceNs, map), c.ratio) << c.aheadNs;
        EXPECT_EQ(d.lastRatioPpb(), c.ratio);
    }

    // A reset disengages until two more windows are accepted.
    d.resetTo(deviceNs, kStartNs + deviceNs);
    EXPECT_FALSE(d.engaged());
    EXPECT_FALSE(d.targetLatched());
    EXPECT_EQ(d.estimator().acceptedWindows, 0);
    EXPECT_EQ(d.update(deviceNs + 5'333'333, deviceNs + 5'000'000'000, kStartNs + deviceNs + 5'333'333, map), kOne);
}

TEST(DeviceDisciplineTest, FailedMapGivesUnitRatioWithoutObserving)
{
    clktest::FakeWallClock wall(kStartNs);
    const clk::ClockService clock(kRate, wall);
    const clk::TimeMap failed = clock.timeMap();
    ASSERT_EQ(failed.state, clk::LockState::Failed);

    DeviceDiscipline d;
    // Never reset, never observed: the estimator stays unanchored.
    for (std::int64_t t = 0; t < 3 * kOne; t += 5'333'333)
        EXPECT_EQ(d.update(t + t / 5000, t, kStartNs + t, failed), kOne);
    EXPECT_FALSE(d.estimator().anchored);
    EXPECT_FALSE(d.engaged());

    // An engaged discipline whose map fails stops correcting at once and
    // learns nothing meanwhile.
    const std::int64_t at = runNominal(d, freeMap(), 0, 2'500'000'000);
    ASSERT_TRUE(d.engaged());
    const clk::DriftEstimator before = d.estimator();
    EXPECT_EQ(d.update(at + 5'333'333, at + 9'000'000, kStartNs + at + 5'333'333, failed), kOne);
    EXPECT_EQ(d.lastRatioPpb(), kOne);
    EXPECT_EQ(d.estimator().lastRef, before.lastRef);
    EXPECT_EQ(d.estimator().anchorLocal, before.anchorLocal);
}

// One hardware device rendered as the engine's device callback does: the
// discipline decides per block, bypass blocks prime the resampler, corrected
// blocks pull what the resampler asks for. The "mixer" plays a sine on one
// channel and a triangle on the other, indexed by the frames pulled so far.
// A repeated or lost frame steps the triangle backwards or twice as far
// wherever it happens, the sine wherever it is steep.
struct DeviceRun
{
    std::int64_t finalRatio = kOne;
    std::int64_t worstRatioErrorLate = 0; // over the last 5 s
    // Largest output step over the signal's own, per channel.
    double sineStepRatio = 0.0;
    double triangleStepRatio = 0.0;
    std::int64_t worstOffsetErrorNs = 0;     // since engagement
    std::int64_t worstOffsetErrorLateNs = 0; // over the last 5 s
    std::int64_t engagedAtNs = -1;
    std::int64_t correctedBlocks = 0;
};

struct DriftCase
{
    const char *name;
    double devicePpm;
    clk::ReferenceSource reference;
    double referencePpm; // the reference device's own drift, when it is one
    int blockFrames;
};

void PrintTo(const DriftCase &c, std::ostream *os)
{
    *os << c.name;
}

std::int64_t expectedRatio(const DriftCase &c)
{
    const double ref = c.reference == clk::ReferenceSource::Device ? c.referencePpm : 0.0;
    return std::llround(1e9 * (1.0 + ref * 1e-6) / (1.0 + c.devicePpm * 1e-6));
}

DeviceRun runDevice(const DriftCase &c, std::int64_t durationNs)
{
    constexpr int kChannels = 2;
    constexpr double kHz = 997.0;
    constexpr std::int64_t kTrianglePeriod = 960;
    clktest::FakeWallClock wall(kStartNs);
    clk::ClockService clock(kRate, wall);
    clock.adoptReference(c.reference, kRate);

    DeviceDiscipline discipline;
    DriftResampler resampler(kChannels, 1024);
    std::vector<float> scratch(static_cast<std::size_t>(resampler.maxInputFrames()) * kChannels);
    std::vector<float> out(static_cast<std::size_t>(1024) * kChannels);

    auto sample = [&](std::int64_t frame, int channel) {
        if (channel == 0)
            return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * kHz * double(frame) / kRate));
        const std::int64_t p = frame % kTrianglePeriod;
        const std::int64_t rising = p < kTrianglePeriod / 2 ? p : kTrianglePeriod - p;
        return static_cast<float>(double(rising) / double(kTrianglePeriod / 2) - 0.5);
    };
    std::int64_t framesRendered = 0;
    std::int64_t framesPulled = 0;
    std::int64_t generation = -1;
    float lastOut[kChannels] = {};
    bool hasLastOut = false;
    double largestSignalStep[kChannels] = {};
    double largestOutputStep[kChannels] = {};
    DeviceRun run;

    auto mix = [&](float *dst, int frames) {
        for (int i = 0; i < frames; ++i) {
            for (int ch = 0; ch < kChannels; ++ch) {
                const std::int64_t frame = framesPulled + i;
                const float s = sample(frame, ch);
                if (frame > 0)
                    largestSignalStep[ch] = std::max(largestSignalStep[ch], double(std::abs(s - sample(frame - 1, ch))));
                dst[i * kChannels + ch] = s;
            }
        }
        framesPulled += frames;
    };

    const double devicePeriod = c.blockFrames * 1e9 / (kRate * (1.0 + c.devicePpm * 1e-6));
    const double referencePeriod = 256 * 1e9 / (kRate * (1.0 + c.referencePpm * 1e-6));
    std::int64_t deviceBlocks = 0;
    std::int64_t referenceBlocks = 0;
    for (;;) {
        const auto deviceAt = static_cast<std::int64_t>(std::llround(double(deviceBlocks) * devicePeriod));
        const auto referenceAt = static_cast<std::int64_t>(std::llround(double(referenceBlocks) * referencePeriod));
        if (c.reference == clk::ReferenceSource::Device && referenceAt <= deviceAt) {
            wall.set(kStartNs + referenceAt);
            clock.addRenderedBlock(256);
            clock.sampleReference();
            ++referenceBlocks;
            continue;
        }
        if (deviceAt >= durationNs)
            break;
        wall.set(kStartNs + deviceAt);
        ++deviceBlocks;

        const int frames = c.blockFrames;
        framesRendered += frames;
        const clk::TimeMap map = clock.timeMap();
        const std::int64_t now = wall.nowNs();
        const std::int64_t deviceNs = framesRendered * kOne / kRate;
        const std::int64_t pulledNs = framesPulled * kOne / kRate;
        std::int64_t ratio = kOne;
        bool bypass = true;
        if (map.state != clk::LockState::Failed) {
            if (map.generation != generation) {
                generation = map.generation;
                discipline.resetTo(deviceNs, now);
                resampler.reset();
            } else {
                ratio = discipline.update(deviceNs, pulledNs, now, map);
                bypass = !discipline.engaged();
            }
        }
        if (bypass) {
            mix(out.data(), frames);
            resampler.primeFromBypass(out.data(), frames);
        } else {
            if (run.engagedAtNs < 0)
                run.engagedAtNs = deviceAt;
            ++run.correctedBlocks;
            const int need = resampler.inputNeeded(frames, ratio);
            EXPECT_LE(need, resampler.maxInputFrames());
            mix(scratch.data(), need);
            resampler.process(scratch.data(), need, out.data(), frames, ratio);

            const bool late = deviceAt >= durationNs - 5 * kOne;
            const std::int64_t offsetError =
                std::abs(discipline.targetOffsetNs() - (pulledNs - clk::mediaForWall(map, now)));
            run.worstOffsetErrorNs = std::max(run.worstOffsetErrorNs, offsetError);
            if (late) {
                run.worstOffsetErrorLateNs = std::max(run.worstOffsetErrorLateNs, offsetError);
                run.worstRatioErrorLate = std::max(run.worstRatioErrorLate, std::abs(ratio - expectedRatio(c)));
            }
        }
        for (int i = 0; i < frames; ++i) {
            for (int ch = 0; ch < kChannels; ++ch) {
                const float s = out[static_cast<std::size_t>(i) * kChannels + ch];
                if (hasLastOut)
                    largestOutputStep[ch] = std::max(largestOutputStep[ch], double(std::abs(s - lastOut[ch])));
                lastOut[ch] = s;
            }
            hasLastOut = true;
        }
        run.finalRatio = ratio;
    }
    run.sineStepRatio = largestOutputStep[0] / largestSignalStep[0];
    run.triangleStepRatio = largestOutputStep[1] / largestSignalStep[1];
    return run;
}

// No repeated or dropped frame, at the switch to correction or later: either
// would step the triangle by twice its own step. The cubic overshoots a
// little at the triangle's corners, and not at all on the sine.
void expectNoClick(const DeviceRun &run)
{
    EXPECT_LE(run.sineStepRatio, 1.01);
    EXPECT_LE(run.triangleStepRatio, 1.25);
}

class DeviceDisciplineDrift : public ::testing::TestWithParam<DriftCase>
{
};

TEST_P(DeviceDisciplineDrift, ConvergesWithoutAClickAndHoldsTheOffset)
{
    const DriftCase &c = GetParam();
    const DeviceRun run = runDevice(c, 24 * kOne);

    // Engaged once the estimator accepted its second one-second window.
    ASSERT_GE(run.engagedAtNs, 0);
    EXPECT_GE(run.engagedAtNs, 2 * kOne - 10'000'000);
    EXPECT_LE(run.engagedAtNs, 3 * kOne);

    // The rate term has the device's drift against the media clock.
    EXPECT_LE(std::abs(run.finalRatio - expectedRatio(c)), 2'000) << run.finalRatio;
    EXPECT_LE(run.worstRatioErrorLate, 5'000);

    expectNoClick(run);

    // The audio mixed for the device stays on the media clock: the offset
    // moves by at most a few blocks of quantisation around the one latched.
    EXPECT_LE(run.worstOffsetErrorNs, 200'000);
    EXPECT_LE(run.worstOffsetErrorLateNs, 50'000);
    RecordProperty("finalRatio", std::to_string(run.finalRatio));
    RecordProperty("worstOffsetErrorNs", std::to_string(run.worstOffsetErrorNs));
    RecordProperty("worstOffsetErrorLateNs", std::to_string(run.worstOffsetErrorLateNs));
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceDisciplineDrift,
    ::testing::Values(DriftCase{"fast200OnSteadyClock", 200.0, clk::ReferenceSource::SteadyClock, 0.0, 256},
                      DriftCase{"slow200OnSteadyClock", -200.0, clk::ReferenceSource::SteadyClock, 0.0, 256},
                      DriftCase{"fast200OddBlocks", 200.0, clk::ReferenceSource::SteadyClock, 0.0, 441},
                      DriftCase{"fast200OnReferenceDeviceFast50", 200.0, clk::ReferenceSource::Device, 50.0, 256},
                      DriftCase{"slow100OnReferenceDeviceFast150", -100.0, clk::ReferenceSource::Device, 150.0, 480}),
    [](const ::testing::TestParamInfo<DriftCase> &info) { return std::string(info.param.name); });

TEST(DeviceDisciplineTest, DriftBeyondTheCorrectionLimitIsClamped)
{
    // A device 400 ppm fast wants 999,600,160; the correction stops at 300 ppm.
    const DeviceRun run = runDevice({"fast400", 400.0, clk::ReferenceSource::SteadyClock, 0.0, 256}, 10 * kOne);
    ASSERT_GE(run.engagedAtNs, 0);
    EXPECT_EQ(run.finalRatio, kOne - 300'000);
    expectNoClick(run);
}

TEST(DeviceDisciplineTest, FailedClockLeavesTheDeviceUncorrected)
{
    const DeviceRun run = runDevice({"failed", 200.0, clk::ReferenceSource::None, 0.0, 256}, 10 * kOne);
    EXPECT_EQ(run.finalRatio, kOne);
    EXPECT_EQ(run.correctedBlocks, 0);
    EXPECT_EQ(run.engagedAtNs, -1);
}

} // namespace
