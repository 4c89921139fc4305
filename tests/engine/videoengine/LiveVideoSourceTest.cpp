#include "engine/clk/ClockService.h"
#include "engine/rt/SpscRing.h"
#include "engine/videoengine/FrameSink.h"
#include "engine/videoengine/LiveFrames.h"
#include "engine/videoengine/LiveVideoSource.h"
#include "tests/engine/clk/FakeWallClock.h"
#include "tests/engine/videoengine/support/TestFrames.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using videoengine::LiveAudio;
using videoengine::LiveFrame;
using videoengine::LiveVideoSource;
using videoengine::kNoSourceNs;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kPeriod50 = 20 * kMs;

// Keeps what reaches it: due time and picture size.
class KeepingSink final : public videoengine::FrameSink
{
public:
    struct Push
    {
        std::int64_t ptsNs;
        int width;
        int height;
        int luma;
    };

    void push(codec::VideoFrameRef frame, std::int64_t ptsNs) override
    {
        std::lock_guard lock(m_mutex);
        m_pushes.push_back({ptsNs, frame.frame->width, frame.frame->height, frame.frame->data[0][0]});
    }
    void flush() override {}
    std::int32_t writableFrames() const override { return 8; }
    bool consuming() const override { return true; }
    void setCapacity(int frames) override
    {
        std::lock_guard lock(m_mutex);
        m_capacities.push_back(frames);
    }
    std::uint64_t uploadFailures() const override { return 0; }

    std::vector<Push> pushes() const
    {
        std::lock_guard lock(m_mutex);
        return m_pushes;
    }
    std::vector<int> capacities() const
    {
        std::lock_guard lock(m_mutex);
        return m_capacities;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Push> m_pushes;
    std::vector<int> m_capacities;
};

LiveFrame liveFrame(std::int64_t sourceNs, std::int64_t periodNs)
{
    LiveFrame frame;
    frame.frame = videotest::makeFrame(0);
    frame.sourceNs = sourceNs;
    frame.periodNs = periodNs;
    return frame;
}

class LiveSourceTest : public ::testing::Test
{
protected:
    // Delivers a picture stamped `sourceNs` at wall time `arrivalNs`.
    void deliver(std::int64_t sourceNs, std::int64_t arrivalNs, std::int64_t periodNs = kPeriod50)
    {
        wall.set(arrivalNs);
        source.onFrame(liveFrame(sourceNs, periodNs));
    }

    clktest::FakeWallClock wall{0};
    clk::ClockService clock{48'000, wall};
    KeepingSink sink;
    LiveVideoSource source{clock, sink};
};

TEST(LiveRequiredDepth, CoversLeadAndJitterPlusTwo)
{
    struct Case
    {
        std::int64_t lead, jitter, period;
        std::int32_t depth;
    };
    for (const Case &c : {Case{20 * kMs, 2 * kMs, kPeriod50, 4}, Case{0, 0, 0, 3},
                          Case{10 * kSecond, 0, 16'666'667, 32}, Case{-5 * kMs, 9 * kMs, 10 * kMs, 3},
                          Case{100 * kMs, 4 * kMs, 40 * kMs, 5}})
        EXPECT_EQ(videoengine::liveRequiredDepth(c.lead, c.jitter, c.period), c.depth)
            << c.lead << " " << c.jitter << " " << c.period;
}

TEST_F(LiveSourceTest, StampsPicturesAtArrivalPlusThePeriodAndSizesTheQueue)
{
    for (int i = 0; i < 10; ++i)
        deliver(i * kPeriod50, kSecond + i * kPeriod50);
    const auto pushes = sink.pushes();
    ASSERT_EQ(pushes.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(pushes[static_cast<std::size_t>(i)].ptsNs, kSecond + i * kPeriod50 + kPeriod50);
    // 50 Hz, lead 0: the period is the lead; 4 ms of jitter at least.
    EXPECT_EQ(sink.capacities(), std::vector<int>{4});
    const auto s = source.stats();
    EXPECT_EQ(s.anchors, 1);
    EXPECT_EQ(s.framesReceived, 10);
    EXPECT_EQ(s.timingMode, 0);
    EXPECT_EQ(s.leadNs, kPeriod50);
    EXPECT_EQ(s.lastFrameWallNs, kSecond + 9 * kPeriod50);
}

struct TimingCase
{
    const char *name;
    // Pictures: sender stamp and arrival, both in ms.
    std::vector<std::pair<std::int64_t, std::int64_t>> frames;
    std::int64_t anchors;
    std::int64_t duplicates;
};

class SenderTiming : public LiveSourceTest, public ::testing::WithParamInterface<TimingCase>
{
};

std::vector<std::pair<std::int64_t, std::int64_t>> steady(int count, std::int64_t stampMs, std::int64_t arrivalMs)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> frames;
    for (int i = 0; i < count; ++i)
        frames.emplace_back(stampMs + i * 20, arrivalMs + i * 20);
    return frames;
}

std::vector<std::pair<std::int64_t, std::int64_t>> join(std::vector<std::pair<std::int64_t, std::int64_t>> a,
                                                        const std::vector<std::pair<std::int64_t, std::int64_t>> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_P(SenderTiming, AnchorsOnlyWhenTheTimeLineBreaks)
{
    const TimingCase &c = GetParam();
    for (const auto &[stampMs, arrivalMs] : c.frames)
        deliver(stampMs * kMs, arrivalMs * kMs);
    const auto s = source.stats();
    EXPECT_EQ(s.anchors, c.anchors);
    EXPECT_EQ(s.duplicatesDropped, c.duplicates);
    EXPECT_EQ(static_cast<std::int64_t>(sink.pushes().size()),
              static_cast<std::int64_t>(c.frames.size()) - c.duplicates);
}

INSTANTIATE_TEST_SUITE_P(
    LiveSource, SenderTiming,
    ::testing::Values(
        TimingCase{"steady", steady(20, 0, 1000), 1, 0},
        // Stamps jump 2 s ahead while pictures keep arriving on time.
        TimingCase{"stampsJumpAhead", join(steady(10, 0, 1000), steady(10, 2200, 1200)), 2, 0},
        // The sender pauses 2 s and resumes with stamps 2 s later.
        TimingCase{"senderPause", join(steady(10, 0, 1000), steady(10, 2200, 3200)), 1, 0},
        TimingCase{"equalStamp", join(join(steady(5, 0, 1000), {{80, 1100}}), steady(4, 100, 1120)), 1, 1},
        TimingCase{"lowerStamp", join(steady(5, 0, 1000), steady(5, 40, 1100)), 2, 0},
        // Pictures arrive 100 ms late from the eleventh on: they stay outside
        // the tolerance and only re-anchor once that lasted over a second.
        TimingCase{"burstWithinASecond", join(steady(10, 0, 1000), steady(50, 200, 1300)), 1, 0},
        TimingCase{"lateForOverASecond", join(steady(10, 0, 1000), steady(51, 200, 1300)), 2, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LiveSourceTest, ALeadChangeReanchorsAndFlushesTheSound)
{
    rt::SpscRing ring(2, 48'000);
    ASSERT_TRUE(source.attachAudio("bus", {&ring}, 48'000));
    std::vector<float> samples(480, 0.25f);
    const float *planes[2] = {samples.data(), samples.data()};
    const auto sound = [&](std::int64_t sourceNs) {
        LiveAudio block;
        block.channels = planes;
        block.channelCount = 2;
        block.frames = 480;
        block.sampleRate = 48'000;
        block.sourceNs = sourceNs;
        source.onAudio(block);
    };

    // Sound before the first picture has no time line yet.
    sound(0);
    EXPECT_EQ(source.stats().audio.blocksDropped, 1);

    source.setLeadNs(100 * kMs);
    deliver(0, kSecond);
    sound(0);
    auto s = source.stats();
    EXPECT_EQ(s.anchors, 1);
    EXPECT_EQ(s.audio.realigns, 1);
    // Due 100 ms after arrival: the first block is preceded by 100 ms of
    // silence.
    EXPECT_GE(ring.unread(), 4'800u);
    EXPECT_LE(ring.unread(), 4'800u + 480u);
    EXPECT_EQ(sink.pushes().back().ptsNs, kSecond + 100 * kMs);

    source.setLeadNs(100 * kMs);
    deliver(20 * kMs, kSecond + 20 * kMs);
    sound(10 * kMs);
    EXPECT_EQ(source.stats().anchors, 1);
    EXPECT_EQ(source.stats().audio.realigns, 1);

    source.setLeadNs(-5);
    sound(15 * kMs); // a resync is pending: dropped
    deliver(40 * kMs, kSecond + 40 * kMs);
    sound(40 * kMs);
    s = source.stats();
    EXPECT_EQ(s.anchors, 2);
    EXPECT_EQ(s.audio.realigns, 2);
    EXPECT_EQ(s.audio.blocksDropped, 2);
    // A lead of 0 shows a picture one period after it arrives.
    EXPECT_EQ(s.leadNs, kPeriod50);
    EXPECT_EQ(sink.pushes().back().ptsNs, kSecond + 40 * kMs + kPeriod50);
}

TEST_F(LiveSourceTest, TimingModesWithoutStamps)
{
    // Neither stamp nor period: arrival times, a 60 Hz period assumed.
    deliver(kNoSourceNs, kSecond, 0);
    deliver(kNoSourceNs, kSecond + 33 * kMs, 0);
    auto s = source.stats();
    EXPECT_EQ(s.timingMode, 2);
    EXPECT_EQ(s.periodNs, 16'666'667);
    EXPECT_EQ(s.anchors, 1);
    EXPECT_EQ(sink.pushes().back().ptsNs, kSecond + 33 * kMs + 16'666'667);

    // A period alone: stamps made up one period apart; switching mode
    // re-anchors.
    deliver(kNoSourceNs, 2 * kSecond, 40 * kMs);
    deliver(kNoSourceNs, 2 * kSecond + 40 * kMs, 40 * kMs);
    s = source.stats();
    EXPECT_EQ(s.timingMode, 1);
    EXPECT_EQ(s.anchors, 2);
    EXPECT_EQ(sink.pushes().back().ptsNs, 2 * kSecond + 40 * kMs + 40 * kMs);

    // A discontinuity re-anchors at the next picture.
    source.onDiscontinuity();
    deliver(kNoSourceNs, 3 * kSecond, 40 * kMs);
    EXPECT_EQ(source.stats().anchors, 3);
}

TEST_F(LiveSourceTest, FallbackIsBlackAtTheLastSizeOrTheStill)
{
    source.showFallback();
    deliver(0, kSecond);
    LiveFrame big;
    big.frame = videoengine::makeBlackFrame(1280, 720);
    big.sourceNs = 20 * kMs;
    big.periodNs = kPeriod50;
    wall.set(kSecond + 20 * kMs);
    source.onFrame(std::move(big));
    wall.set(2 * kSecond);
    source.showFallback();

    codec::VideoFrameRef still = videotest::makeFrame(0); // 16 x 16, luma 128
    source.setFallbackFrame(std::move(still));
    source.showFallback();

    // The first picture after a fallback re-anchors.
    deliver(60 * kMs, 3 * kSecond);
    const auto pushes = sink.pushes();
    ASSERT_EQ(pushes.size(), 6u);
    EXPECT_EQ(pushes[0].width, 1920);
    EXPECT_EQ(pushes[0].height, 1080);
    EXPECT_EQ(pushes[0].luma, 16);
    EXPECT_EQ(pushes[3].width, 1280);
    EXPECT_EQ(pushes[3].height, 720);
    EXPECT_EQ(pushes[3].ptsNs, 2 * kSecond);
    EXPECT_EQ(pushes[4].width, 16);
    EXPECT_EQ(pushes[4].luma, 128);
    const auto s = source.stats();
    EXPECT_EQ(s.fallbackShown, 3);
    EXPECT_EQ(s.anchors, 2);
}

TEST(LiveFrames, BlackPicturesAndStills)
{
    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    };
    for (const Case &c : {Case{1920, 1080, 1920, 1080}, Case{1, 0, 2, 2}, Case{5, 3, 5, 3}}) {
        const codec::VideoFrameRef black = videoengine::makeBlackFrame(c.width, c.height);
        ASSERT_FALSE(black.empty());
        const AVFrame *f = black.frame;
        EXPECT_EQ(f->format, AV_PIX_FMT_NV12);
        EXPECT_EQ(f->width, c.expectedWidth);
        EXPECT_EQ(f->height, c.expectedHeight);
        EXPECT_EQ(f->color_range, AVCOL_RANGE_MPEG);
        EXPECT_EQ(f->colorspace, AVCOL_SPC_BT709);
        EXPECT_EQ(f->data[0][(f->height - 1) * f->linesize[0] + f->width - 1], 16);
        const int chromaRow = (f->height + 1) / 2 - 1;
        EXPECT_EQ(f->data[1][chromaRow * f->linesize[1] + (f->width + 1) / 2 * 2 - 1], 128);
    }

    const auto folder = std::filesystem::temp_directory_path() / "hvx-live-still";
    std::filesystem::create_directories(folder);
    const auto text = folder / "not-a-picture.png";
    std::ofstream(text) << "plain text";
    EXPECT_TRUE(videoengine::decodeFirstFrame(text.string()).empty());
    EXPECT_TRUE(videoengine::decodeFirstFrame((folder / "missing.png").string()).empty());
}

// The producer's thread feeds pictures and sound while the engine's thread
// reads statistics and changes settings (run under ThreadSanitizer too).
TEST_F(LiveSourceTest, ProducerThreadAgainstTheEngineThread)
{
    rt::SpscRing ring(2, 48'000);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::vector<float> samples(960, 0.1f);
        const float *planes[2] = {samples.data(), samples.data()};
        for (int i = 0; i < 400; ++i) {
            wall.advance(kPeriod50);
            source.onFrame(liveFrame(i * kPeriod50, kPeriod50));
            LiveAudio block;
            block.channels = planes;
            block.channelCount = 2;
            block.frames = 960;
            block.sampleRate = 48'000;
            block.sourceNs = i * kPeriod50;
            source.onAudio(block);
            if (i % 50 == 0)
                source.onStatus(videoengine::ProducerStatus::Live, "live", codec::PlaybackReason::None);
        }
        done = true;
    });
    int round = 0;
    while (!done) {
        const auto s = source.stats();
        EXPECT_GE(s.framesReceived, 0);
        source.setLeadNs((round % 3) * 10 * kMs);
        source.setAudioChannelPair(round % 2);
        if (round % 7 == 0)
            source.showFallback();
        if (round % 5 == 0)
            source.attachAudio("bus", {&ring}, 48'000);
        if (round % 5 == 3)
            source.detachAudio("bus");
        ++round;
        std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(source.stats().framesReceived, 400);
    EXPECT_EQ(source.stats().statusText, "live");
}

} // namespace
