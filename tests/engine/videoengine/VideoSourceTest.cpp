#include "engine/videoengine/VideoSource.h"
#include "tests/engine/videoengine/VideoMediaFolder.h"
#include "tests/engine/videoengine/support/PlayRig.h"
#include "tests/engine/videoengine/support/TestFrames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using videoengine::VideoSource;
using videoengine::VideoSourceConfig;
using videotest::kMs;
using videotest::RecordingSink;
using videotest::VideoMediaFolder;

constexpr std::int64_t kFrameNs = 40 * kMs;

class VideoSourceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(media().error.empty()) << media().error; }
    static VideoMediaFolder &media() { return VideoMediaFolder::get(); }

    // Pumps until the source is done (a generous bound stops a runaway).
    static void pumpToEnd(VideoSource &source)
    {
        for (int i = 0; i < 100'000 && !source.done(); ++i)
            ASSERT_TRUE(source.pump()) << source.lastError();
        ASSERT_TRUE(source.done());
    }
};

struct PassCase
{
    const char *name;
    bool tenSeconds;
    std::int32_t passes;
    std::size_t pictures;
    std::uint64_t restarts;
};

class SourcePasses : public VideoSourceTest, public ::testing::WithParamInterface<PassCase>
{
};

TEST_P(SourcePasses, PlayGaplessAndReportTheEndOnce)
{
    const PassCase &c = GetParam();
    RecordingSink sink(8);
    sink.setReadFrameNumbers(true);
    VideoSource source;
    int endings = 0;
    std::size_t picturesAtEnding = 0;
    VideoSourceConfig config;
    config.path = c.tenSeconds ? media().clip10 : media().clip2;
    config.passes = c.passes;
    config.hardwareDecode = false;
    config.onPictureEnding = [&] {
        ++endings;
        picturesAtEnding = sink.pushes().size();
    };
    ASSERT_TRUE(source.open(config, sink)) << source.lastError();
    source.start(5'000 * kMs);
    pumpToEnd(source);

    const std::vector<RecordingSink::Push> pushes = sink.pushes();
    ASSERT_EQ(pushes.size(), c.pictures);
    const int perPass = c.tenSeconds ? 250 : 50;
    for (std::size_t i = 0; i < pushes.size(); ++i) {
        ASSERT_EQ(pushes[i].ptsNs, 5'000 * kMs + static_cast<std::int64_t>(i) * kFrameNs) << "picture " << i;
        ASSERT_EQ(pushes[i].ptsNs, pushes[i].timelineNs);
        ASSERT_EQ(pushes[i].frameNumber, static_cast<int>(i) % perPass == (c.tenSeconds ? 50 : 25)
                                             ? -1
                                             : static_cast<int>(i) % perPass)
            << "picture " << i;
    }
    EXPECT_EQ(source.restarts(), c.restarts);
    EXPECT_EQ(source.counters().framesEmitted, c.pictures);
    EXPECT_EQ(endings, 1);
    EXPECT_EQ(picturesAtEnding, c.pictures);
    EXPECT_EQ(source.pictureEndsAtNs(), pushes.back().ptsNs + kFrameNs);
    EXPECT_FALSE(source.failed());
    EXPECT_EQ(source.playbackPath(), codec::PlaybackPath::CpuDecode);
}

INSTANTIATE_TEST_SUITE_P(Cases, SourcePasses,
                         ::testing::Values(PassCase{"ten_seconds_three_passes", true, 3, 750, 2},
                                           PassCase{"passes_0_plays_once", false, 0, 50, 0},
                                           PassCase{"passes_1_plays_once", false, 1, 50, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(VideoSourceTest, EndlessPassesKeepRestarting)
{
    RecordingSink sink(8);
    VideoSource source;
    VideoSourceConfig config;
    config.path = media().clip2;
    config.passes = -1;
    ASSERT_TRUE(source.open(config, sink));
    source.start(0);
    for (int i = 0; i < 1'000 && sink.pushes().size() < 230; ++i)
        ASSERT_TRUE(source.pump());
    EXPECT_GE(source.restarts(), 4u);
    EXPECT_FALSE(source.done());
    EXPECT_EQ(sink.pushes()[229].ptsNs, 229 * kFrameNs);
}

TEST_F(VideoSourceTest, LoopSectionsLoopOnlyWhenLongerThanAPicture)
{
    struct Case
    {
        const char *name;
        std::int64_t loopEndMs;
        std::uint64_t minRestarts;
    };
    for (const Case &c : {Case{"ten_ms_loop", 1'010, 0}, Case{"400_ms_loop", 1'400, 2}}) {
        SCOPED_TRACE(c.name);
        RecordingSink sink(8);
        VideoSource source;
        VideoSourceConfig config;
        config.path = media().clip2;
        config.cues = {{timeline::CuePoint::kLoopStart, 1'000 * kMs}, {timeline::CuePoint::kLoopEnd, c.loopEndMs * kMs}};
        ASSERT_TRUE(source.open(config, sink));
        source.start(0);
        for (int i = 0; i < 2'000 && !source.done() && sink.pushes().size() < 200; ++i)
            ASSERT_TRUE(source.pump());
        const std::vector<RecordingSink::Push> pushes = sink.pushes();
        if (c.minRestarts == 0) {
            // No loop: the media never goes back and the play ends.
            EXPECT_TRUE(source.done());
            EXPECT_EQ(source.restarts(), 0u);
            EXPECT_EQ(pushes.size(), 50u);
            for (std::size_t i = 1; i < pushes.size(); ++i)
                EXPECT_GT(pushes[i].mediaNs, pushes[i - 1].mediaNs);
        } else {
            // The loop repeats 1.0 .. 1.36 s with due times that keep going.
            EXPECT_FALSE(source.done());
            EXPECT_GE(source.restarts(), c.minRestarts);
            for (std::size_t i = 0; i < pushes.size(); ++i)
                ASSERT_EQ(pushes[i].ptsNs, static_cast<std::int64_t>(i) * kFrameNs) << i;
            EXPECT_EQ(pushes[34].mediaNs, 1'360 * kMs);
            EXPECT_EQ(pushes[35].mediaNs, 1'000 * kMs);
        }
    }
}

TEST_F(VideoSourceTest, HeldForAStillTimeWithGaplessPictures)
{
    struct Case
    {
        const char *name;
        bool png;
    };
    for (const Case &c : {Case{"png", true}, Case{"two_second_clip", false}}) {
        SCOPED_TRACE(c.name);
        RecordingSink sink(8);
        sink.setReadFrameNumbers(!c.png);
        VideoSource source;
        VideoSourceConfig config;
        config.path = c.png ? media().still : media().clip2;
        config.stillNs = 5'000 * kMs;
        ASSERT_TRUE(source.open(config, sink)) << source.lastError();
        EXPECT_EQ(source.isStill(), c.png);
        source.start(1'000 * kMs);
        pumpToEnd(source);

        const std::vector<RecordingSink::Push> pushes = sink.pushes();
        ASSERT_EQ(pushes.size(), 125u);
        for (std::size_t i = 0; i < pushes.size(); ++i) {
            const auto step = static_cast<std::int64_t>(i) * kFrameNs;
            ASSERT_EQ(pushes[i].ptsNs, 1'000 * kMs + step) << i;
            ASSERT_EQ(pushes[i].mediaNs, step) << i;
            if (!c.png) {
                // The clip restarts: 0..49, 0..49, 0..24 (25 is the flash).
                const int expected = static_cast<int>(i % 50) == 25 ? -1 : static_cast<int>(i % 50);
                ASSERT_EQ(pushes[i].frameNumber, expected) << i;
            }
        }
        EXPECT_EQ(source.pictureEndsAtNs(), 6'000 * kMs);
        if (c.png) {
            EXPECT_EQ(source.playbackPath(), codec::PlaybackPath::Still);
        }
    }
}

TEST_F(VideoSourceTest, DecodesAtMostThreePicturesBeforeItsStart)
{
    RecordingSink sink(8);
    VideoSource source;
    int firstFrames = 0;
    VideoSourceConfig config;
    config.path = media().clip10;
    config.onFirstFrame = [&] { ++firstFrames; };
    ASSERT_TRUE(source.open(config, sink));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(source.pump());
    EXPECT_EQ(source.counters().framesDecoded, 3u);
    EXPECT_TRUE(sink.pushes().empty());
    EXPECT_TRUE(source.firstFrameReady());
    EXPECT_EQ(firstFrames, 1);

    // The start hands them over as far as the sink has room.
    sink.setWritable(0);
    source.start(7'000 * kMs);
    EXPECT_TRUE(sink.pushes().empty());
    sink.setWritable(8);
    ASSERT_TRUE(source.pump());
    const std::vector<RecordingSink::Push> pushes = sink.pushes();
    ASSERT_GE(pushes.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(pushes[i].ptsNs, 7'000 * kMs + static_cast<std::int64_t>(i) * kFrameNs);
}

TEST_F(VideoSourceTest, PauseDelaysTheNextPictureByThePause)
{
    RecordingSink sink(8);
    VideoSource source;
    VideoSourceConfig config;
    config.path = media().clip10;
    ASSERT_TRUE(source.open(config, sink));
    source.start(9'000 * kMs);
    ASSERT_TRUE(source.pump());
    const std::size_t before = sink.pushes().size();
    const std::int64_t lastDue = sink.pushes().back().ptsNs;

    source.pause(10'000 * kMs);
    ASSERT_TRUE(source.pump());
    EXPECT_EQ(sink.pushes().size(), before) << "a paused source pushes nothing";
    ASSERT_TRUE(source.pumpWhilePaused());
    ASSERT_EQ(sink.pushes().size(), before + 1) << "one picture keeps a paused source showing";
    EXPECT_EQ(sink.pushes().back().ptsNs, lastDue + kFrameNs);

    source.resume(13'000 * kMs);
    ASSERT_TRUE(source.pump());
    ASSERT_GT(sink.pushes().size(), before + 1);
    EXPECT_EQ(sink.pushes()[before + 1].ptsNs, lastDue + 2 * kFrameNs + 3'000 * kMs);
}

TEST_F(VideoSourceTest, SeekFlushesAndMakesThePictureAtTheTargetDueAtTheSeekTime)
{
    RecordingSink sink(8);
    VideoSource source;
    int firstFrames = 0;
    VideoSourceConfig config;
    config.path = media().clip10;
    config.onFirstFrame = [&] { ++firstFrames; };
    ASSERT_TRUE(source.open(config, sink));
    source.start(0);
    ASSERT_TRUE(source.pump());
    const std::size_t before = sink.pushes().size();

    ASSERT_TRUE(source.seek(5'000 * kMs, 20'000 * kMs));
    EXPECT_EQ(sink.flushes(), 1);
    EXPECT_FALSE(source.firstFrameReady());
    ASSERT_TRUE(source.pump());
    const std::vector<RecordingSink::Push> pushes = sink.pushes();
    ASSERT_GT(pushes.size(), before + 2);
    EXPECT_EQ(pushes[before].mediaNs, 5'000 * kMs);
    EXPECT_EQ(pushes[before].ptsNs, 20'000 * kMs);
    EXPECT_EQ(pushes[before + 1].ptsNs, 20'040 * kMs);
    EXPECT_EQ(firstFrames, 2);
    EXPECT_EQ(source.lastMediaNs(), pushes.back().mediaNs);
}

TEST_F(VideoSourceTest, InterlacedPicturesReachTheQueueAsTwoFields)
{
    videotest::TakingConsumer consumer(4);
    videoengine::FanoutSink fanout;
    ASSERT_TRUE(fanout.addSink(consumer.queue()));
    VideoSource source;
    VideoSourceConfig config;
    config.path = media().interlaced;
    ASSERT_TRUE(source.open(config, fanout)) << source.lastError();
    source.start(0);
    ASSERT_TRUE(source.pump());
    const std::vector<videoengine::PendingFrame> entries = consumer.queue()->snapshot();
    ASSERT_EQ(entries.size(), 8u);
    for (std::size_t i = 0; i < entries.size(); i += 2) {
        EXPECT_EQ(entries[i].field, 1);
        EXPECT_EQ(entries[i + 1].field, 2);
        EXPECT_EQ(entries[i + 1].presentNs - entries[i].presentNs, 20 * kMs);
        EXPECT_EQ(entries[i].frameSequence, entries[i + 1].frameSequence);
    }
}

TEST_F(VideoSourceTest, RefusesFilesItCannotPlay)
{
    struct Case
    {
        const char *name;
        std::string path;
        std::string expected; // empty: any demuxer error
    };
    const std::string missing = media().still + ".missing";
    for (const Case &c : {Case{"audio_only", media().audioOnly, "no video stream in " + media().audioOnly},
                          Case{"missing", missing, ""}}) {
        SCOPED_TRACE(c.name);
        RecordingSink sink(8);
        VideoSource source;
        VideoSourceConfig config;
        config.path = c.path;
        EXPECT_FALSE(source.open(config, sink));
        EXPECT_FALSE(source.isOpened());
        if (c.expected.empty()) {
            EXPECT_FALSE(source.lastError().empty());
        } else {
            EXPECT_EQ(source.lastError(), c.expected);
        }
        EXPECT_TRUE(source.pump());
        EXPECT_TRUE(sink.pushes().empty());
    }
}

} // namespace
