#include "modules/core/playback/AudioTimingFeed.h"
#include "modules/core/playback/SourceTimingStatus.h"
#include "modules/core/playback/VideoTimingFeed.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

namespace {

using engine::AudioReadout;
using engine::AudioTimingFeed;
using engine::PassSpan;
using engine::SourceTiming;
using engine::SourceTimingStatus;
using engine::VideoTimingFeed;

constexpr qint64 kSecondNs = 1'000'000'000;
const QString kId = QStringLiteral("src");

// A video feed whose pass span the test hands out when it chooses, counting
// how often it was asked.
class VideoFeedFixture : public ::testing::Test
{
protected:
    VideoTimingFeed &feed(SourceTiming::Kind kind = SourceTiming::Kind::MediaClip)
    {
        m_feed.emplace(
            [this](const QString &) {
                ++asked;
                return span;
            },
            &status, kind);
        return *m_feed;
    }
    const SourceTiming &timing() const { return status.timing(); }

    SourceTimingStatus status{kId};
    std::optional<PassSpan> span;
    int asked = 0;

private:
    std::optional<VideoTimingFeed> m_feed;
};

TEST_F(VideoFeedFixture, ALoopingVideoCountsAPassAtEveryStepBack)
{
    span = PassSpan{10 * kSecondNs, 14 * kSecondNs, 3};
    VideoTimingFeed &f = feed();
    f.onPresentedPosition(kId, 11 * kSecondNs);
    EXPECT_EQ(timing().positionNs, kSecondNs);
    EXPECT_EQ(timing().lengthNs, 4 * kSecondNs);
    EXPECT_EQ(timing().passCount, 3);
    EXPECT_EQ(timing().state, SourceTiming::Playing);
    f.onPresentedPosition(kId, 13 * kSecondNs);
    f.onPresentedPosition(kId, 10 * kSecondNs);
    EXPECT_EQ(timing().iteration, 1);
    EXPECT_EQ(timing().positionNs, 0);
    f.onPresentedPosition(kId, 13 * kSecondNs);
    f.onPresentedPosition(kId, 10 * kSecondNs + 5);
    EXPECT_EQ(timing().iteration, 2);
    EXPECT_EQ(timing().positionNs, 5);
    EXPECT_EQ(asked, 1);
}

TEST_F(VideoFeedFixture, ThePassSpanIsAskedForUntilItIsKnown)
{
    VideoTimingFeed &f = feed();
    f.onPresentedPosition(kId, 2 * kSecondNs);
    EXPECT_EQ(timing().lengthNs, 0);
    EXPECT_EQ(timing().positionNs, 2 * kSecondNs);
    span = PassSpan{kSecondNs, 9 * kSecondNs, 1};
    f.onPresentedPosition(kId, 3 * kSecondNs);
    EXPECT_EQ(timing().lengthNs, 8 * kSecondNs);
    EXPECT_EQ(timing().positionNs, 2 * kSecondNs);
    span = PassSpan{0, kSecondNs, 1};
    f.onPresentedPosition(kId, 4 * kSecondNs);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(timing().lengthNs, 8 * kSecondNs);
}

TEST_F(VideoFeedFixture, ALiveStreamCountsFromItsFirstPicture)
{
    span = PassSpan{kSecondNs, 2 * kSecondNs, 1};
    VideoTimingFeed &f = feed(SourceTiming::Kind::LiveStream);
    f.onPresentedPosition(kId, 5 * kSecondNs);
    EXPECT_EQ(timing().positionNs, 0);
    f.onPresentedPosition(kId, 8 * kSecondNs);
    EXPECT_EQ(timing().positionNs, 3 * kSecondNs);
    f.onPresentedPosition(kId, 4 * kSecondNs);
    EXPECT_EQ(timing().positionNs, -kSecondNs);
    EXPECT_EQ(timing().iteration, 0);
}

TEST_F(VideoFeedFixture, StateAndEndsFollowTheReportsUntilTheEnd)
{
    VideoTimingFeed &f = feed();
    f.setPaused(false);
    EXPECT_EQ(timing().state, SourceTiming::Playing);
    f.setPaused(true);
    f.onPresentedPosition(kId, kSecondNs);
    EXPECT_EQ(timing().state, SourceTiming::Paused);

    QSignalSpy changed(&status, &SourceTimingStatus::timingChanged);
    const QString other = QStringLiteral("other");
    f.onPresentedPosition(other, 7 * kSecondNs);
    f.onEnding(other, 9);
    f.onEndKnown(other, 9);
    f.onEnded(other);
    EXPECT_EQ(changed.count(), 0);

    f.onEnding(kId, 30 * kSecondNs);
    EXPECT_FALSE(timing().endExact);
    f.onEndKnown(kId, 29 * kSecondNs);
    EXPECT_EQ(timing().endNs, 29 * kSecondNs);
    EXPECT_TRUE(timing().endExact);
    f.onEnding(kId, 31 * kSecondNs);
    EXPECT_EQ(timing().endNs, 31 * kSecondNs);
    f.onEndKnown(kId, 32 * kSecondNs);
    EXPECT_EQ(timing().endNs, 32 * kSecondNs);
    EXPECT_TRUE(timing().endExact);

    f.onEnded(kId);
    const SourceTiming final = timing();
    EXPECT_EQ(final.state, SourceTiming::Ended);
    f.onEnding(kId, 40 * kSecondNs);
    f.onEndKnown(kId, 41 * kSecondNs);
    f.onPresentedPosition(kId, 9 * kSecondNs);
    f.setPaused(false);
    EXPECT_EQ(timing(), final);
}

// An audio voice read through functions the test answers.
struct Voice
{
    double positionS = 0;
    bool playing = true;
    bool paused = false;
    qint32 iteration = 0;
    std::optional<PassSpan> span;

    AudioReadout readout()
    {
        return AudioReadout{[this] { return positionS; }, [this] { return playing; }, [this] { return paused; },
                            [this] { return iteration; }, [this] { return span; }};
    }
};

TEST(AudioTimingFeedTest, RefreshReadsTheVoice)
{
    Voice voice;
    SourceTimingStatus status(kId);
    AudioTimingFeed feed(voice.readout(), &status);

    voice.positionS = 1.9999999999;
    feed.refresh();
    EXPECT_EQ(status.timing().positionNs, 1'999'999'999);
    EXPECT_EQ(status.timing().lengthNs, 0);
    EXPECT_EQ(status.timing().passCount, 1);

    voice.span = PassSpan{kSecondNs, 5 * kSecondNs, -1};
    voice.positionS = 0.5; // before the span: never negative
    voice.iteration = 2;
    voice.playing = false;
    voice.paused = true;
    feed.refresh();
    EXPECT_EQ(status.timing().positionNs, 0);
    EXPECT_EQ(status.timing().lengthNs, 4 * kSecondNs);
    EXPECT_EQ(status.timing().passCount, -1);
    EXPECT_EQ(status.timing().iteration, 2);
    EXPECT_EQ(status.timing().state, SourceTiming::Paused);

    voice.paused = false;
    feed.refresh();
    EXPECT_EQ(status.timing().state, SourceTiming::Idle);
}

TEST(AudioTimingFeedTest, AVoiceStoppedWhilePausedStaysPaused)
{
    Voice voice;
    SourceTimingStatus status(kId);
    AudioTimingFeed feed(voice.readout(), &status);
    voice.playing = false;
    voice.paused = true;
    voice.positionS = 3;
    feed.markEnded();
    EXPECT_EQ(status.timing().state, SourceTiming::Paused);
    EXPECT_EQ(status.timing().positionNs, 3 * kSecondNs);

    feed.onEndKnown(9 * kSecondNs);
    EXPECT_TRUE(status.timing().endExact);
    voice.paused = false;
    QSignalSpy ended(&status, &SourceTimingStatus::ended);
    feed.markEnded();
    EXPECT_EQ(ended.count(), 1);
    const SourceTiming final = status.timing();
    voice.playing = true;
    feed.refresh();
    feed.onEndKnown(10 * kSecondNs);
    EXPECT_EQ(status.timing(), final);
}

} // namespace
