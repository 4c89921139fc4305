#include "engine/videoengine/VideoSource.h"
#include "engine/workpool/DecodePool.h"
#include "tests/engine/videoengine/VideoMediaFolder.h"
#include "tests/engine/videoengine/support/PlayRig.h"
#include "tests/engine/videoengine/support/TestFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using videoengine::VideoSource;
using videoengine::VideoSourceConfig;
using videotest::kMs;
using videotest::kRate;
using videotest::VideoMediaFolder;

constexpr std::int64_t kSecond = 1'000 * kMs;

// The steady clock the audio tail and the rings' stall detection measure
// with; it only moves when a test moves it.
std::atomic<std::int64_t> g_steadyNs{1'000'000'000'000};
std::int64_t steadyNow()
{
    return g_steadyNs.load();
}

std::int64_t framesIn(std::int64_t ns)
{
    return ns * kRate / kSecond;
}

// One source on the media clock as the engine plays it: pictures through a
// fan-out into a renderer's queue, sound into two bus rings drained from
// `readStartNs` on at the clock's pace.
class AudioPlay
{
public:
    explicit AudioPlay(int ringChannels = 2) : reader(2, ringChannels, 1 << 16)
    {
        fanout.addSink(consumer.queue());
        clock.advanceMs(1'000);
        readStartNs = clock.nowNs();
        source.setSteadyClock(&steadyNow);
    }

    bool open(const std::string &path, VideoSourceConfig config = {})
    {
        config.path = path;
        config.audioRings = reader.rings();
        config.sampleRate = kRate;
        if (!source.open(config, fanout))
            return false;
        // As the engine does when the opened source joins its decode pool.
        source.setAudioRunning(false, 0, 0);
        return true;
    }

    void prefill()
    {
        for (int i = 0; i < 10; ++i)
            source.pump();
    }

    void tick()
    {
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(source.pump()) << source.lastError();
        consumer.tick(clock.nowNs());
        reader.readUntil(readStartNs, clock.nowNs());
        clock.advanceMs(10);
    }

    void runUntil(std::int64_t ns)
    {
        while (clock.nowNs() < ns) {
            tick();
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }

    std::int64_t heardAtNs(std::int64_t sample) const { return readStartNs + sample * kSecond / kRate; }
    std::int64_t flashDueNs() const
    {
        for (const auto &shown : consumer.shown()) {
            if (shown.frameNumber == -1)
                return shown.dueNs;
        }
        return -1;
    }
    // Frames the rings got beyond the decoded sound: the aligning silence.
    std::int64_t silenceWritten() const
    {
        return static_cast<std::int64_t>(reader.framesWritten()) -
               static_cast<std::int64_t>(source.counters().audioFramesWritten);
    }

    videotest::SteppedClock clock;
    videotest::TakingConsumer consumer{8};
    videoengine::FanoutSink fanout;
    videotest::RingReader reader;
    VideoSource source;
    std::int64_t readStartNs = 0;
};

class VideoSourceAudio : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(media().error.empty()) << media().error; }
    static VideoMediaFolder &media() { return VideoMediaFolder::get(); }
};

struct AlignCase
{
    const char *name;
    std::int64_t startOffsetMs; // start of the pictures relative to where the rings are heard
    std::int64_t silenceFrames;
};

class AudioAlignment : public VideoSourceAudio, public ::testing::WithParamInterface<AlignCase>
{
};

TEST_P(AudioAlignment, TheBeepLeavesTheRingWhenTheFlashIsDue)
{
    const AlignCase &c = GetParam();
    AudioPlay play;
    ASSERT_TRUE(play.open(media().clip10)) << play.source.lastError();
    play.prefill();
    const std::int64_t startNs = play.readStartNs + c.startOffsetMs * kMs;
    play.source.start(startNs);
    play.source.setAudioRunning(true, play.readStartNs, 0);
    play.runUntil(startNs + 2'300 * kMs);

    ASSERT_EQ(play.flashDueNs(), startNs + 2 * kSecond);
    const std::int64_t beep = play.reader.firstLoudSample();
    ASSERT_GE(beep, 0) << "no beep heard";
    EXPECT_NEAR(static_cast<double>(play.heardAtNs(beep)), static_cast<double>(play.flashDueNs()), 1.0 * kMs);
    EXPECT_EQ(play.silenceWritten(), c.silenceFrames);
    EXPECT_TRUE(play.source.audioGateOpen());
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioAlignment,
                         ::testing::Values(AlignCase{"on_time", 0, 0}, AlignCase{"early_200ms", 200, 9'600},
                                           AlignCase{"late_200ms", -200, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(VideoSourceAudio, AStartRequestBeforeTheStartIsDropped)
{
    AudioPlay play;
    ASSERT_TRUE(play.open(media().clip10));
    play.source.setAudioRunning(true, play.readStartNs, 0);
    play.prefill();
    const std::int64_t startNs = play.readStartNs + 500 * kMs;
    play.source.start(startNs);
    play.runUntil(startNs + 2'300 * kMs);

    // The sound started unaligned, at once: its beep comes half a second early.
    EXPECT_EQ(play.silenceWritten(), 0);
    const std::int64_t beep = play.reader.firstLoudSample();
    ASSERT_GE(beep, 0);
    EXPECT_NEAR(static_cast<double>(play.heardAtNs(beep)), static_cast<double>(play.readStartNs + 2 * kSecond),
                1.0 * kMs);
    EXPECT_EQ(play.flashDueNs(), startNs + 2 * kSecond);
}

TEST_F(VideoSourceAudio, AStopAheadEndsTheSoundAtThatTimeUnlessTheGateOpensFirst)
{
    struct Case
    {
        const char *name;
        bool reopen;
    };
    for (const Case &c : {Case{"stop", false}, Case{"reopened_before_the_stop", true}}) {
        SCOPED_TRACE(c.name);
        AudioPlay play;
        ASSERT_TRUE(play.open(media().clip10));
        play.prefill();
        const std::int64_t startNs = play.readStartNs + 200 * kMs;
        play.source.start(startNs);
        play.source.setAudioRunning(true, play.readStartNs, 0);
        play.runUntil(play.readStartNs + kSecond);
        play.source.setAudioRunning(false, 0, startNs + 3 * kSecond);
        play.runUntil(play.readStartNs + 1'500 * kMs);
        if (c.reopen)
            play.source.setAudioRunning(true, play.clock.nowNs(), 0);
        play.runUntil(play.readStartNs + 4'500 * kMs);

        // The early start's silence once, and no second alignment.
        EXPECT_EQ(play.silenceWritten(), 9'600);
        const auto sound = static_cast<std::int64_t>(play.source.counters().audioFramesWritten);
        if (c.reopen) {
            EXPECT_TRUE(play.source.audioGateOpen());
            EXPECT_GT(sound, framesIn(4 * kSecond));
        } else {
            EXPECT_FALSE(play.source.audioGateOpen());
            EXPECT_NEAR(static_cast<double>(sound), static_cast<double>(framesIn(3 * kSecond)), 48.0);
        }
    }
}

TEST_F(VideoSourceAudio, TheTailEndsWhenTheSoundIsOutOrTheRingsStopDraining)
{
    for (const bool draining : {true, false}) {
        SCOPED_TRACE(draining ? "draining" : "not draining");
        AudioPlay play;
        play.reader.setDraining(draining);
        ASSERT_TRUE(play.open(media().clip2));
        play.prefill();
        play.source.start(play.readStartNs);
        play.source.setAudioRunning(true, play.readStartNs, 0);
        for (int i = 0; i < 1'000 && !play.source.decodedEnd(); ++i)
            play.tick();
        ASSERT_TRUE(play.source.decodedEnd());
        // The renderer shows the rest; the steady clock stands still meanwhile.
        for (int i = 0; i < 40; ++i)
            play.tick();
        ASSERT_EQ(play.consumer.shown().size(), 50u);

        if (draining) {
            for (int i = 0; i < 1'000 && !play.source.done(); ++i)
                play.tick();
            EXPECT_TRUE(play.source.done());
            EXPECT_GE(static_cast<std::int64_t>(play.reader.framesWritten()), framesIn(2 * kSecond) - 48);
            continue;
        }
        ASSERT_TRUE(play.source.pump());
        EXPECT_FALSE(play.source.done());
        g_steadyNs += 499 * kMs;
        ASSERT_TRUE(play.source.pump());
        EXPECT_FALSE(play.source.done());
        g_steadyNs += 1 * kMs;
        ASSERT_TRUE(play.source.pump());
        EXPECT_TRUE(play.source.done());
        EXPECT_FALSE(play.source.failed());
        EXPECT_EQ(play.source.counters().audioPacketsQueued, 0);
    }
}

TEST_F(VideoSourceAudio, WithTheGateClosedTheAudioQueueStaysWithinTwoSeconds)
{
    AudioPlay play;
    ASSERT_TRUE(play.open(media().clip10));
    play.prefill();
    play.source.start(play.readStartNs);
    std::int64_t longest = 0;
    while (!play.source.decodedEnd() && play.clock.nowNs() < play.readStartNs + 11 * kSecond) {
        play.tick();
        longest = std::max(longest, play.source.counters().audioQueueMs);
    }
    EXPECT_TRUE(play.source.decodedEnd());
    EXPECT_LE(longest, 2'000);
    EXPECT_GT(longest, 1'500);
    EXPECT_GT(play.source.counters().audioFramesDropped, 0u);
    EXPECT_EQ(play.reader.framesWritten(), 0u);
}

TEST_F(VideoSourceAudio, RingsOfAnotherChannelCountLeaveASilentSourceThatPlays)
{
    AudioPlay play(1);
    ASSERT_TRUE(play.open(media().clip2));
    EXPECT_EQ(play.source.lastError(), "audio rings do not match the configured channel count");
    EXPECT_FALSE(play.source.audioDecoderOpen());
    play.prefill();
    play.source.start(play.readStartNs);
    play.source.setAudioRunning(true, play.readStartNs, 0);
    play.runUntil(play.readStartNs + 2'500 * kMs);
    EXPECT_TRUE(play.source.done());
    EXPECT_EQ(play.consumer.shown().size(), 50u);
    EXPECT_EQ(play.reader.framesWritten(), 0u);
}

TEST_F(VideoSourceAudio, RingsAttachedAfterTheOpenMustMatchTheDecoder)
{
    for (const int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        videotest::RingReader reader(1, channels, 1 << 16);
        videotest::RecordingSink sink(8);
        VideoSource source;
        VideoSourceConfig config;
        config.path = media().clip2;
        config.sampleRate = kRate;
        config.decodeAudioWithoutRings = true;
        ASSERT_TRUE(source.open(config, sink));
        EXPECT_TRUE(source.audioDecoderOpen());
        source.attachAudioRings(reader.rings());
        source.start(0);
        ASSERT_TRUE(source.pump());
        if (channels == 2) {
            EXPECT_TRUE(source.audioDecoderOpen());
            EXPECT_GT(reader.framesWritten(), 0u);
        } else {
            EXPECT_FALSE(source.audioDecoderOpen());
            EXPECT_EQ(source.lastError(), "audio rings do not match the configured channel count");
            EXPECT_EQ(reader.framesWritten(), 0u);
        }
    }
}

// A decode pool pumps the source while the test plays the engine's part: it
// steps the clock, takes pictures like a renderer, drains the rings and polls
// the source's end state and counters as the facade does.
TEST_F(VideoSourceAudio, PlaysFromADecodePoolWhileItsStateIsPolled)
{
    AudioPlay play;
    std::atomic<int> endings{0};
    VideoSourceConfig config;
    config.passes = 2;
    config.onPictureEnding = [&endings] { endings.fetch_add(1); };
    ASSERT_TRUE(play.open(media().clip2, config));
    play.prefill();
    play.source.start(play.clock.nowNs());
    play.source.setAudioRunning(true, play.readStartNs, 0);

    workpool::DecodePool pool(3);
    ASSERT_TRUE(pool.start());
    pool.add(&play.source);
    std::uint64_t polledRestarts = 0;
    std::size_t errors = 0;
    while (!play.source.done()) {
        play.clock.advanceMs(10);
        play.consumer.tick(play.clock.nowNs());
        play.reader.readUntil(play.readStartNs, play.clock.nowNs());
        polledRestarts = std::max(polledRestarts, play.source.restarts());
        errors += play.source.failed() ? 1 : 0;
        (void)play.source.pictureEndsAtNs();
        (void)play.source.lastMediaNs();
        errors += play.source.lastError().empty() ? 0 : 1;
        (void)play.source.counters();
        std::this_thread::yield();
    }
    pool.remove(&play.source);
    pool.stop();

    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(polledRestarts, 1u);
    EXPECT_EQ(endings.load(), 1);
    EXPECT_EQ(play.source.counters().framesEmitted, 100u);
    const auto &shown = play.consumer.shown();
    ASSERT_FALSE(shown.empty());
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_GT(shown[i].dueNs, shown[i - 1].dueNs);
}

} // namespace
