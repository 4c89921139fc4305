#include "tests/engine/audioengine/SourcesTestSupport.h"

#include "engine/audioengine/SourceSlot.h"
#include "engine/audioengine/SourceTap.h"
#include "engine/clk/ClockService.h"
#include "engine/workpool/DecodePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace sourcestest;

namespace {

const std::string &sweep()
{
    static const std::string path = audiotest::makeSweepFile(fixtures::MediaFormat::Wav, kRate, 2000);
    return path;
}

const audiotest::Decoded &sweepDecoded()
{
    static const audiotest::Decoded decoded = audiotest::decodeFile(sweep(), kRate, 2);
    return decoded;
}

class EnginePlaybackTest : public SourcesFixture
{
protected:
    std::uint32_t load(const std::string &path)
    {
        const std::uint32_t handle = engine().loadSource(request(path));
        EXPECT_NE(handle, audioengine::kInvalidSource);
        return handle;
    }

    // The capture frame whose media time is `ns`.
    std::int64_t frameAtNs(std::int64_t ns)
    {
        clk::AudioAnchor anchor;
        EXPECT_TRUE(engine().clock().tryReadAudioAnchor(anchor));
        return anchor.anchorFrames + nsToFrames(ns - anchor.anchorMediaNs);
    }
    std::int64_t nsAtFrame(std::int64_t frame)
    {
        clk::AudioAnchor anchor;
        EXPECT_TRUE(engine().clock().tryReadAudioAnchor(anchor));
        return anchor.anchorMediaNs + framesToNs(frame - anchor.anchorFrames);
    }
};

TEST_F(EnginePlaybackTest, AScheduledStartIsSampleAccurate)
{
    const std::uint32_t handle = load(sweep());
    pump(8, {handle});
    const std::int64_t startFrame = capturedFrames() + 4800 + 37;
    engine().play(handle, 0.0, nsAtFrame(startFrame));
    settle();
    pump(40, {handle});

    const auto left = channel(0);
    EXPECT_EQ(peak(left, 0, static_cast<std::size_t>(startFrame)), 0.0);
    EXPECT_EQ(findReference(left, sweepDecoded().channels[0], 0, 1024, 0, 1e-4), startFrame);
    EXPECT_EQ(engine().lateScheduledStartCount(), 0u);

    // A time already passed is counted and plays at once.
    engine().pauseSource(handle, 0.0);
    settle();
    engine().play(handle, 0.0, nsAtFrame(capturedFrames() - 1000));
    settle();
    EXPECT_EQ(engine().lateScheduledStartCount(), 1u);
}

TEST_F(EnginePlaybackTest, AStopBeforeAScheduledStartCancelsItWithoutASound)
{
    const std::uint32_t handle = load(sweep());
    engine().play(handle, 0.0, nsAtFrame(capturedFrames() + 9600));
    settle();
    engine().stopSource(handle, 0.0);
    settle();
    pump(80, {handle});
    EXPECT_EQ(peak(channel(0), 0, static_cast<std::size_t>(capturedFrames())), 0.0);
}

// A play during a stop fade turns the fade round from the level it reached:
// no restart, no dip to silence, no jump.
TEST_F(EnginePlaybackTest, APlayTurnsAStopFadeAroundSmoothly)
{
    const std::string tone = audiotest::makeTone(fixtures::MediaFormat::Wav, kRate, 5000);
    const std::uint32_t handle = load(tone);
    engine().play(handle, 0.0);
    settle();
    pump(20, {handle});
    engine().stopSource(handle, 2000.0);
    settle();
    pump(94, {handle});
    const auto turn = static_cast<std::size_t>(capturedFrames());
    engine().play(handle, 2000.0);
    settle();
    pump(188, {handle});

    const auto left = channel(0);
    EXPECT_NEAR(peak(left, turn - kBlock, turn), 0.125 * 0.75, 0.003);
    EXPECT_GT(peak(left, turn, turn + kBlock), 0.125 * 0.74) << "no restart from silence";
    EXPECT_GT(peak(left, turn + 93 * kBlock, left.size()), 0.125 * 0.97) << "back up";
    // A 1 kHz tone at 1/8 of full scale moves at most 0.0164 per sample.
    EXPECT_LT(largestStep(left, 0, left.size()), 0.017);
}

// A pause keeps the position heard last; a stop starts again at the cue-in.
TEST_F(EnginePlaybackTest, PauseResumesWhereItWasHeardAndStopStartsAgainAtTheCueIn)
{
    const std::vector<float> &reference = sweepDecoded().channels[0];
    for (const bool rewind : {false, true}) {
        SCOPED_TRACE(rewind ? "stop" : "pause");
        const std::uint32_t handle = load(sweep());
        engine().play(handle, 0.0);
        settle();
        pump(60, {handle});
        if (rewind)
            engine().stopSource(handle, 0.0);
        else
            engine().pauseSource(handle, 0.0);
        settle();
        pump(4, {handle});
        settle();
        const audioengine::SourcePlayhead where = engine().playhead(handle);
        ASSERT_TRUE(where.valid);
        const std::int64_t expectedFrame = rewind ? 0 : nsToFrames(where.positionNs);
        if (rewind)
            EXPECT_EQ(where.positionNs, 0);
        else
            EXPECT_GT(where.positionNs, framesToNs(60 * kBlock - 1));

        const auto resume = static_cast<std::size_t>(capturedFrames());
        engine().play(handle, 0.0);
        settle();
        pump(8, {handle});
        const auto left = channel(0);
        double best = 1e9;
        for (std::int64_t o = std::max<std::int64_t>(0, expectedFrame - 1); o <= expectedFrame + 1; ++o)
            best = std::min(best, maxDiff(left, resume, reference, static_cast<std::size_t>(o), 1024));
        EXPECT_LT(best, 1e-4);
        engine().unloadSource(handle);
    }
}

TEST_F(EnginePlaybackTest, ASourceThatPlaysOutFinishesOnceAndRewinds)
{
    const std::string shortFile = audiotest::makeSweepFile(fixtures::MediaFormat::Wav, kRate, 300);
    const std::uint32_t handle = load(shortFile);
    engine().play(handle, 0.0);
    settle();
    int finished = 0;
    std::vector<audioengine::SourceSpanRecord> spans;
    for (int block = 0; block < 200; ++block) {
        pump(1, {handle});
        settle();
        for (const auto &event : drainEvents(engine())) {
            if (event.kind == audioengine::EngineEvent::Kind::SourceFinished) {
                EXPECT_EQ(event.source, handle);
                EXPECT_EQ(event.value, -1);
                ++finished;
            }
        }
        for (const auto &span : drainSpans(engine()))
            spans.push_back(span);
    }
    EXPECT_EQ(finished, 1);
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.back().source, handle);
    EXPECT_EQ(spans.back().span.end, timeline::SpanEnd::Finished);
    EXPECT_NEAR(static_cast<double>(spans.back().span.sourceEndNs), 300'000'000.0, 6'000'000.0);
    const audioengine::SourcePlayhead rewound = engine().playhead(handle);
    EXPECT_TRUE(rewound.valid);
    EXPECT_EQ(rewound.positionNs, 0);
    // The whole file was heard, then silence.
    const auto left = channel(0);
    const std::int64_t start = findReference(left, sweepDecoded().channels[0], 0, 512, 0, 1e-4);
    EXPECT_GE(start, 0);
    EXPECT_EQ(peak(left, static_cast<std::size_t>(start + nsToFrames(300'000'000)), left.size()), 0.0);
}

// A seek while sounding keeps the gain and goes on at the new position; the
// tap waits for its feeder's first block, so the seek never underruns even
// when no decode worker is free.
TEST_F(EnginePlaybackTest, ASeekWhilePlayingContinuesWithoutAnUnderrun)
{
    const std::uint32_t handle = load(sweep());
    const std::uint32_t other = load(audiotest::makeTone(fixtures::MediaFormat::Wav, kRate, 3000));
    engine().play(handle, 0.0);
    settle();
    pump(20, {handle});
    drainSpans(engine());

    // Occupy the only decode worker.
    std::atomic<bool> entered{false};
    std::atomic<bool> letGo{false};
    onControl(engine(), [&] {
        auto *feeder = EngineTestAccess::slot(engine(), other)->bindings.at(0).feeder.get();
        EngineTestAccess::decodePool(engine()).park(feeder, [&] {
            entered = true;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!letGo && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
    });
    ASSERT_TRUE(enginetest::eventually([&] { return entered.load(); }));

    engine().seek(handle, 1'000'000'000);
    settle();
    for (int i = 0; i < 10; ++i)
        capture()->pumpBlock();
    std::int64_t underruns = -1;
    onControl(engine(), [&] {
        underruns = EngineTestAccess::slot(engine(), handle)->bindings.at(0).tap->underrunFrames.load();
    });
    EXPECT_EQ(underruns, 0);
    const auto spans = drainSpans(engine());
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.back().span.end, timeline::SpanEnd::Restarted);

    letGo = true;
    const auto resumed = static_cast<std::size_t>(capturedFrames());
    pump(20, {handle});
    const std::int64_t at = findReference(channel(0), sweepDecoded().channels[0], 48000, 1024, resumed, 1e-4);
    EXPECT_GE(at, static_cast<std::int64_t>(resumed));
    EXPECT_LT(at, static_cast<std::int64_t>(resumed) + 4 * kBlock);
    EXPECT_EQ(engine().underrunFrames(), 0);
}

// A loop section plays three passes; each pass and what follows match the
// decoded media within the codec's tolerance, with no break at the loop.
class EngineLoopTest : public SourcesFixture, public ::testing::WithParamInterface<fixtures::MediaFormat>
{
};

TEST_P(EngineLoopTest, ALoopSectionPlaysThreePassesSeamlessly)
{
    const fixtures::MediaFormat format = GetParam();
    const double tolerance = format == fixtures::MediaFormat::Wav ? 1e-4 : 2e-3;
    const std::string path = audiotest::makeSweepFile(format, kRate, 1000);
    ASSERT_FALSE(path.empty());
    const audiotest::Decoded whole = audiotest::decodeFile(path, kRate, 2);
    const audiotest::Decoded fromLoop = audiotest::decodeFile(path, kRate, 2, 200'000'000);
    ASSERT_TRUE(whole.ok && fromLoop.ok);

    audioengine::SourceLoadRequest r = request(path);
    r.cues = {{timeline::CuePoint::kLoopStart, 200'000'000}, {timeline::CuePoint::kLoopEnd, 400'000'000}};
    r.playCount = 3;
    const std::uint32_t handle = engine().loadSource(r);
    ASSERT_NE(handle, audioengine::kInvalidSource);
    engine().play(handle, 0.0);
    settle();
    const auto start = static_cast<std::size_t>(capturedFrames());
    pump(290, {handle});

    const std::size_t loop = 9600;
    const std::size_t loopStart = 9600;
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const auto out = channel(c * 1);
        const auto &first = whole.channels[static_cast<std::size_t>(c)];
        const auto &again = fromLoop.channels[static_cast<std::size_t>(c)];
        EXPECT_LT(maxDiff(out, start, first, 0, loopStart + loop), tolerance) << "first pass";
        EXPECT_LT(maxDiff(out, start + loopStart + loop, again, 0, loop), tolerance) << "second pass";
        EXPECT_LT(maxDiff(out, start + loopStart + 2 * loop, again, 0, loop), tolerance) << "third pass";
        const std::size_t rest = 48000 - loopStart - loop;
        EXPECT_LT(maxDiff(out, start + loopStart + 3 * loop, again, loop, rest - 2048), tolerance) << "after the loop";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EngineLoopTest,
                         ::testing::Values(fixtures::MediaFormat::Wav, fixtures::MediaFormat::Mp3),
                         [](const auto &info) { return std::string(fixtures::mediaFormatLabel(info.param)); });

} // namespace
