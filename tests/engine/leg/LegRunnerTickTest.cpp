#include "engine/leg/AudioSpanPull.h"
#include "engine/leg/LegRunner.h"
#include "engine/programimage/ProgramRing.h"

#include "LegTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

using clk::LockState;
using leg::AudioSpanPull;
using leg::LegRunner;
using legtest::RecordingTransport;
using legtest::SpanSource;
using legtest::stampedFrame;
using programimage::PixelFormat;
using programimage::ProgramRing;

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;

std::int64_t gridDeadline(std::int64_t epoch, std::int64_t index, clk::Rational rate)
{
    return epoch + static_cast<std::int64_t>(static_cast<__int128>(index) * rate.den * kSecond / rate.num);
}

// What the ring receives before each tick.
enum class Feed {
    Nothing,
    // One picture stamped at the tick's display time (deadline + offset).
    OnePerTick,
    // Nothing before tick 3, then one picture at tick 3 only.
    OneAtTickThree,
    // Three pictures since the last tick, the newest at the display time.
    ThreePerTick,
};

struct TickCase
{
    const char *name = "";
    clk::Rational rate{};
    int sampleRate = 48000;
    int ringDepth = 0; // 0: no ring
    std::int64_t latencyNs = 0;
    bool receivers = true;
    Feed feed = Feed::Nothing;
    int ticks = 10;
    // Audio frame counts of the first ticks, repeating; empty: no audio sent.
    std::vector<int> audioFrames{};
    // Where the first span starts relative to the grid's epoch.
    std::int64_t audioShiftNs = 0;
    int videoSends = 0;
    std::int64_t drops = 0;
    std::int64_t repeats = 0;
    int asks = 0;
    PixelFormat format = PixelFormat::Rgba;
    int width = 16;
    int stride = 64;
};

void feed(ProgramRing &ring, const TickCase &c, int tick, std::int64_t deadline, std::int64_t period)
{
    const std::int64_t display = deadline + c.latencyNs;
    switch (c.feed) {
    case Feed::Nothing:
        return;
    case Feed::OnePerTick:
        ring.push(stampedFrame(display, c.format, c.width), display);
        return;
    case Feed::OneAtTickThree:
        if (tick == 3)
            ring.push(stampedFrame(display, c.format, c.width), display);
        return;
    case Feed::ThreePerTick:
        for (std::int64_t k = 2; k >= 0; --k)
            ring.push(stampedFrame(display - k * period / 3, c.format, c.width), display - k * period / 3);
        return;
    }
}

class LegTickTest : public ::testing::TestWithParam<TickCase>
{
};

TEST_P(LegTickTest, TicksSelectPullAndSendAsTheGridSays)
{
    const TickCase &c = GetParam();
    ProgramRing ring(c.ringDepth > 0 ? c.ringDepth : 1);
    RecordingTransport transport;
    transport.receivers = c.receivers;
    SpanSource source(2);
    AudioSpanPull pull(source, {0, 1}, 2);
    LegRunner runner(transport, c.ringDepth > 0 ? &ring : nullptr, pull, {c.rate, c.sampleRate, c.latencyNs});
    const std::int64_t period = c.rate.num > 0 ? c.rate.den * kSecond / c.rate.num : 0;

    for (int i = 0; i < c.ticks; ++i) {
        const std::int64_t deadline = gridDeadline(0, i, c.rate);
        feed(ring, c, i, deadline, period);
        runner.tickOnce(deadline, LockState::Locked);
        if (c.feed == Feed::OnePerTick && c.receivers && i == c.ticks - 1) {
            ASSERT_FALSE(transport.videos.empty());
            // Video is always selected the full offset ahead, whatever audio
            // was allowed.
            EXPECT_EQ(transport.videos.back().stampNs, deadline + c.latencyNs);
        }
    }

    EXPECT_EQ(runner.ticks(), c.ticks);
    EXPECT_EQ(runner.drops(), c.drops);
    EXPECT_EQ(runner.repeats(), c.repeats);
    EXPECT_EQ(static_cast<int>(transport.videos.size()), c.videoSends);
    if (c.asks > 0) {
        EXPECT_EQ(transport.asks.load(), c.asks);
    }
    for (const RecordingTransport::Video &video : transport.videos) {
        EXPECT_EQ(video.strideBytes, c.stride);
        EXPECT_EQ(video.width, c.width);
        EXPECT_EQ(video.rateNum, c.rate.num);
        EXPECT_EQ(video.rateDen, c.rate.den);
    }

    if (c.audioFrames.empty()) {
        EXPECT_TRUE(transport.audios.empty());
        return;
    }
    ASSERT_EQ(static_cast<int>(transport.audios.size()), c.ticks);
    ASSERT_EQ(source.spans.size(), transport.audios.size());
    EXPECT_EQ(source.spans.front().startNs, c.audioShiftNs);
    std::int64_t frames = 0;
    for (std::size_t i = 0; i < transport.audios.size(); ++i) {
        SCOPED_TRACE("tick " + std::to_string(i));
        const RecordingTransport::Audio &audio = transport.audios[i];
        EXPECT_EQ(audio.frames, c.audioFrames[i % c.audioFrames.size()]);
        EXPECT_EQ(audio.channelCount, 2);
        EXPECT_EQ(audio.sampleRate, c.sampleRate);
        if (i > 0) {
            EXPECT_EQ(source.spans[i].startNs, source.spans[i - 1].endNs) << "spans must join";
        }
        frames += audio.frames;
        EXPECT_EQ(source.spans[i].endNs, c.audioShiftNs + frames * kSecond / c.sampleRate);
    }
}

const TickCase kTickCases[] = {
    {.name = "Rate60000over1001", .rate = {60000, 1001}, .audioFrames = {800, 801, 801, 801, 801}},
    {.name = "Rate30000over1001", .rate = {30000, 1001}, .audioFrames = {1601, 1602, 1601, 1602, 1602}},
    {.name = "Rate25", .rate = {25, 1}, .audioFrames = {1920}},
    {.name = "Rate24000over1001", .rate = {24000, 1001}, .audioFrames = {2002}},
    {.name = "Rate25At44100", .rate = {25, 1}, .sampleRate = 44100, .audioFrames = {1764}},
    {.name = "NoSampleRateNoAudio", .rate = {25, 1}, .sampleRate = 0},
    {.name = "OffsetWithinDepthFour",
     .rate = {25, 1},
     .ringDepth = 4,
     .latencyNs = 100 * kMs,
     .feed = Feed::OnePerTick,
     .audioFrames = {1920},
     .audioShiftNs = 100 * kMs,
     .videoSends = 10},
    {.name = "OffsetLimitedByDepthTwo",
     .rate = {25, 1},
     .ringDepth = 2,
     .latencyNs = 100 * kMs,
     .feed = Feed::OnePerTick,
     .audioFrames = {1920},
     .audioShiftNs = 40 * kMs,
     .videoSends = 10},
    {.name = "NegativeOffsetLimitedByDepthTwo",
     .rate = {25, 1},
     .ringDepth = 2,
     .latencyNs = -100 * kMs,
     .feed = Feed::OnePerTick,
     .audioFrames = {1920},
     .audioShiftNs = -40 * kMs,
     .videoSends = 10},
    {.name = "DepthOneLeavesAudioUnshifted",
     .rate = {25, 1},
     .ringDepth = 1,
     .latencyNs = 100 * kMs,
     .feed = Feed::OnePerTick,
     .audioFrames = {1920},
     .audioShiftNs = 0,
     .videoSends = 10},
    {.name = "NoRingShiftsAudioFully",
     .rate = {25, 1},
     .latencyNs = 100 * kMs,
     .audioFrames = {1920},
     .audioShiftNs = 100 * kMs},
    {.name = "NoReceiversSendAudioOnly",
     .rate = {25, 1},
     .ringDepth = 4,
     .receivers = false,
     .feed = Feed::OnePerTick,
     .ticks = 31,
     .audioFrames = {1920},
     .asks = 3},
    {.name = "EmptyRingThenOnePictureRepeats",
     .rate = {25, 1},
     .ringDepth = 4,
     .feed = Feed::OneAtTickThree,
     .audioFrames = {1920},
     .videoSends = 7,
     .repeats = 6,
     .asks = 1},
    {.name = "ThreePicturesBetweenTicksDropTwo",
     .rate = {25, 1},
     .ringDepth = 8,
     .feed = Feed::ThreePerTick,
     .ticks = 2,
     .audioFrames = {1920},
     .videoSends = 2,
     .drops = 2},
    {.name = "UyvyStride",
     .rate = {25, 1},
     .ringDepth = 4,
     .feed = Feed::OnePerTick,
     .ticks = 3,
     .audioFrames = {1920},
     .videoSends = 3,
     .format = PixelFormat::Uyvy,
     .width = 1920,
     .stride = 3840},
    {.name = "OddWidthUyvyHasNoStride",
     .rate = {25, 1},
     .ringDepth = 4,
     .feed = Feed::OnePerTick,
     .ticks = 3,
     .audioFrames = {1920},
     .videoSends = 3,
     .format = PixelFormat::Uyvy,
     .width = 1919,
     .stride = 0},
};

INSTANTIATE_TEST_SUITE_P(Edges, LegTickTest, ::testing::ValuesIn(kTickCases),
                         [](const ::testing::TestParamInfo<TickCase> &info) { return std::string(info.param.name); });

TEST(LegStrideTest, RowLengthFollowsFormatAndWidth)
{
    struct Case
    {
        std::int32_t format;
        int width;
        int stride;
    };
    for (const Case c : {Case{0, 1920, 7680}, Case{0, 1, 4}, Case{1, 1920, 3840}, Case{1, 1919, 0},
                         Case{2, 1918, 1920}, Case{3, 1920, 1920}, Case{3, 1921, 0}, Case{2, 2, 8},
                         Case{0, 0, 0}, Case{1, -2, 0}, Case{7, 1920, 0}, Case{-1, 1920, 0}}) {
        SCOPED_TRACE("format " + std::to_string(c.format) + " width " + std::to_string(c.width));
        EXPECT_EQ(leg::strideBytesFor(c.format, c.width), c.stride);
    }
}

TEST(LegFrameRateTest, OnlyRatesBetweenOneAndAThousandFramesASecondAreTaken)
{
    struct Case
    {
        clk::Rational rate;
        bool accepted;
    };
    for (const Case c : {Case{{24000, 1001}, true}, Case{{1, 1}, true}, Case{{1000, 1}, true},
                         Case{{60000, 1001}, true}, Case{{1, 2}, false}, Case{{1001, 1}, false},
                         Case{{30, 0}, false}, Case{{0, 0}, false}, Case{{0, 1}, false}, Case{{-30, -1}, false},
                         Case{{2'000'000, 1'000'001}, false}}) {
        SCOPED_TRACE(std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den));
        RecordingTransport transport;
        SpanSource source;
        AudioSpanPull pull(source, {0, 1}, 2);
        LegRunner runner(transport, nullptr, pull, {{50, 1}, 48000, 0});
        runner.setFrameRate(c.rate);
        const clk::Rational now = runner.frameRate();
        if (c.accepted) {
            EXPECT_EQ(now.num, c.rate.num);
            EXPECT_EQ(now.den, c.rate.den);
        } else {
            EXPECT_EQ(now.num, 50);
            EXPECT_EQ(now.den, 1);
        }
    }
}

// After 60 → 30 fps the old intervals are another rate's: kept, every new
// interval would differ from their mean by about 16.7 ms for good.
TEST(LegRunnerStatsTest, ARateChangeRestartsGridAndIntervalStatistics)
{
    RecordingTransport transport;
    SpanSource source;
    AudioSpanPull pull(source, {0, 1}, 2);
    LegRunner runner(transport, nullptr, pull, {{60, 1}, 48000, 0});

    EXPECT_EQ(runner.intervalCount(), 0);
    for (int i = 0; i < 10; ++i)
        runner.tickOnce(gridDeadline(0, i, {60, 1}), LockState::Locked);
    EXPECT_EQ(runner.intervalCount(), 9);
    EXPECT_LE(runner.largestJitterNs(), 1);
    EXPECT_NEAR(static_cast<double>(runner.meanIntervalNs()), 16'666'666.0, 1.0);

    runner.setFrameRate({30, 1});
    const std::int64_t change = gridDeadline(0, 10, {60, 1}) + 3 * kMs;
    for (int i = 0; i < 10; ++i)
        runner.tickOnce(gridDeadline(change, i, {30, 1}), LockState::Locked);
    EXPECT_EQ(runner.epochNs(), change);
    EXPECT_EQ(runner.tickIndex(), 10);
    EXPECT_EQ(runner.intervalCount(), 9);
    EXPECT_LE(runner.largestJitterNs(), 1);
    EXPECT_NEAR(static_cast<double>(runner.meanIntervalNs()), 33'333'333.0, 1.0);
    EXPECT_EQ(runner.ticks(), 20) << "the tick count is the leg's, not the grid's";

    // The audio grid restarted too: the first span of the new rate starts at
    // the change and has one 30 fps period.
    ASSERT_EQ(transport.audios.size(), 20u);
    EXPECT_EQ(transport.audios[10].frames, 1600);
    EXPECT_EQ(source.spans[10].startNs, change);
}

TEST(LegRunnerStatsTest, LockStateChangesAreDatedAndCounted)
{
    RecordingTransport transport;
    SpanSource source;
    AudioSpanPull pull(source, {0, 1}, 2);
    LegRunner runner(transport, nullptr, pull, {{25, 1}, 48000, 0});
    EXPECT_FALSE(runner.hasLockState());

    const LockState states[] = {LockState::Locking, LockState::Locking, LockState::Locked, LockState::Flywheel,
                                LockState::Flywheel, LockState::Locked};
    std::int64_t changes = 0;
    std::int64_t since = 0;
    for (int i = 0; i < 6; ++i) {
        const std::int64_t deadline = gridDeadline(0, i, {25, 1});
        if (i == 0 || states[i] != states[i - 1]) {
            ++changes;
            since = deadline;
        }
        runner.tickOnce(deadline, states[i]);
        EXPECT_EQ(runner.lockState(), states[i]);
        EXPECT_EQ(runner.lockStateChanges(), changes);
        EXPECT_EQ(runner.lockStateSinceNs(), since);
    }
}

// A transport that sends asynchronously may still read the picture it was
// handed last while the next tick runs.
TEST(LegRunnerFrameTest, ThePictureSentLastStaysAliveOneMoreTick)
{
    ProgramRing ring(1);
    RecordingTransport transport;
    SpanSource source;
    AudioSpanPull pull(source, {0, 1}, 2);
    LegRunner runner(transport, &ring, pull, {{25, 1}, 48000, 0});

    ring.push(stampedFrame(0), 0);
    runner.tickOnce(0, LockState::Locked);
    ring.push(stampedFrame(40 * kMs), 40 * kMs); // depth 1: the ring lets go of the first
    runner.tickOnce(40 * kMs, LockState::Locked);
    ASSERT_EQ(transport.videos.size(), 2u);
    std::int64_t stamp = -1;
    std::memcpy(&stamp, transport.videos[0].pixels, sizeof stamp);
    EXPECT_EQ(stamp, 0) << "the first picture was freed while the transport may still read it";
}

} // namespace
