#include "modules/core/playback/PlaybackClock.h"
#include "modules/core/playback/SourceTimingStatus.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using engine::PlaybackClock;
using engine::SourceTiming;
using engine::SourceTimingStatus;
using Role = PlaybackClock::Role;
using Mode = PlaybackClock::Mode;

constexpr qint64 kSecondNs = 1'000'000'000;

SourceTiming clip(qint64 positionNs, qint64 lengthNs, qint32 state = SourceTiming::Playing)
{
    SourceTiming t;
    t.positionNs = positionNs;
    t.lengthNs = lengthNs;
    t.state = state;
    return t;
}

// A clock over statuses the fixture owns, with every signal counted.
class ClockFixture : public ::testing::Test
{
protected:
    SourceTimingStatus *status(const char *id, const SourceTiming &timing)
    {
        statuses.push_back(std::make_unique<SourceTimingStatus>(QString::fromUtf8(id)));
        statuses.back()->update(timing);
        return statuses.back().get();
    }

    std::vector<std::unique_ptr<SourceTimingStatus>> statuses;
    PlaybackClock clock;
    QSignalSpy changed{&clock, &PlaybackClock::changed};
    QSignalSpy ended{&clock, &PlaybackClock::ended};
    QSignalSpy endingAt{&clock, &PlaybackClock::endingAt};
    QSignalSpy wrapped{&clock, &PlaybackClock::passWrapped};
};

TEST_F(ClockFixture, WithoutEntriesTheClockIsIdleAndNeverEnds)
{
    clock.setEntries({});
    clock.recompute();
    EXPECT_EQ(clock.mode(), Mode::Idle);
    EXPECT_EQ(clock.remaining(), 0.0);
    EXPECT_EQ(clock.wholeSecondsRemaining(), -1);
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(endingAt.count(), 0);
}

TEST_F(ClockFixture, TheDesignatedSourceLeadsTheCountdown)
{
    SourceTimingStatus *main = status("main", clip(3'200'000'000, 10 * kSecondNs));
    clock.setEntries({{main, Role::Designated}});
    EXPECT_EQ(clock.mode(), Mode::Countdown);
    EXPECT_DOUBLE_EQ(clock.position(), 3.2);
    EXPECT_DOUBLE_EQ(clock.passLength(), 10.0);
    EXPECT_DOUBLE_EQ(clock.remaining(), 6.8);
    EXPECT_EQ(clock.wholeSecondsRemaining(), 7);
    EXPECT_EQ(clock.source(), QStringLiteral("main"));
    EXPECT_TRUE(clock.isPlaying());

    // A longer other source does not take over.
    SourceTimingStatus *longer = status("longer", clip(0, 60 * kSecondNs));
    clock.setEntries({{main, Role::Designated}, {longer, Role::Other}});
    EXPECT_EQ(clock.source(), QStringLiteral("main"));

    // A position past the length shows the whole pass gone.
    main->update(clip(12 * kSecondNs, 10 * kSecondNs));
    EXPECT_DOUBLE_EQ(clock.position(), 10.0);
    EXPECT_EQ(clock.remaining(), 0.0);
}

TEST_F(ClockFixture, WithoutADesignatedSourceTheMostTimeLeftWins)
{
    SourceTimingStatus *shortClip = status("short", clip(0, 5 * kSecondNs));
    SourceTiming looping = clip(1 * kSecondNs, 4 * kSecondNs);
    looping.passCount = 3; // 3 + 4 + 4 s left
    SourceTimingStatus *loop = status("loop", looping);
    clock.setEntries({{shortClip, Role::Other}, {loop, Role::Other}});
    EXPECT_EQ(clock.source(), QStringLiteral("loop"));

    // An endless loop cannot be told; it is only the fallback.
    SourceTiming endless = clip(0, 30 * kSecondNs);
    endless.passCount = -1;
    SourceTimingStatus *endlessLoop = status("forever", endless);
    clock.setEntries({{endlessLoop, Role::Other}, {shortClip, Role::Other}});
    EXPECT_EQ(clock.source(), QStringLiteral("short"));
    clock.setEntries({{endlessLoop, Role::Other}});
    EXPECT_EQ(clock.source(), QStringLiteral("forever"));
    EXPECT_EQ(clock.passCount(), -1);
}

TEST_F(ClockFixture, ALiveStreamAloneCountsUpAndNeverEnds)
{
    SourceTiming live = clip(42 * kSecondNs, 0);
    live.kind = SourceTiming::Kind::LiveStream;
    SourceTimingStatus *stream = status("stream", live);
    clock.setEntries({{stream, Role::LiveStream, 0, false}});
    EXPECT_EQ(clock.mode(), Mode::ElapsedOnly);
    EXPECT_DOUBLE_EQ(clock.position(), 42.0);
    EXPECT_EQ(clock.wholeSecondsRemaining(), -1);

    live.state = SourceTiming::Ended;
    stream->update(live);
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(endingAt.count(), 0);
}

TEST_F(ClockFixture, PassesAreCountedAndAWrapIsSignalled)
{
    struct Case
    {
        qint32 passCount;
        int shown;
    };
    for (const Case &c : {Case{1, 0}, Case{0, 0}, Case{-1, -1}, Case{3, 3}}) {
        SourceTiming t = clip(kSecondNs, 4 * kSecondNs);
        t.passCount = c.passCount;
        SourceTimingStatus *s = status("clip", t);
        clock.setEntries({{s, Role::Designated}});
        EXPECT_EQ(clock.passCount(), c.shown) << "pass count " << c.passCount;
    }

    SourceTiming t = clip(kSecondNs, 4 * kSecondNs);
    t.passCount = 3;
    t.iteration = 1;
    SourceTimingStatus *s = status("clip", t);
    clock.setEntries({{s, Role::Designated}});
    EXPECT_EQ(clock.iteration(), 1);
    EXPECT_EQ(wrapped.count(), 0);
    t.iteration = 2;
    t.positionNs = 0;
    s->update(t);
    EXPECT_EQ(wrapped.count(), 1);
}

TEST_F(ClockFixture, TheEndingIsAnnouncedOnceEveryCountingSourceKnowsItsEnd)
{
    SourceTiming a = clip(0, 10 * kSecondNs);
    SourceTiming b = clip(0, 20 * kSecondNs);
    SourceTiming live = clip(0, 0);
    live.kind = SourceTiming::Kind::LiveStream;
    SourceTimingStatus *sa = status("a", a);
    SourceTimingStatus *sb = status("b", b);
    SourceTimingStatus *stream = status("stream", live);
    clock.setEntries({{sa, Role::Designated}, {sb, Role::Other}, {stream, Role::LiveStream, 0, false}});

    a.endNs = 50 * kSecondNs;
    sa->update(a);
    EXPECT_EQ(endingAt.count(), 0);
    b.endNs = 70 * kSecondNs;
    sb->update(b);
    ASSERT_EQ(endingAt.count(), 1);
    EXPECT_EQ(endingAt[0][0].toLongLong(), 70 * kSecondNs);
    b.endNs = 80 * kSecondNs;
    sb->update(b);
    EXPECT_EQ(endingAt.count(), 1);

    a.state = SourceTiming::Ended;
    sa->update(a);
    EXPECT_EQ(ended.count(), 0);
    b.state = SourceTiming::Ended;
    sb->update(b);
    EXPECT_EQ(ended.count(), 1) << "the live stream does not count toward the end";
    sb->update(clip(0, 0, SourceTiming::Ended));
    EXPECT_EQ(ended.count(), 1);

    // A new item may end again.
    clock.setEntries({{sa, Role::Designated}});
    EXPECT_EQ(ended.count(), 2);
}

TEST_F(ClockFixture, PausingEverySourceKeepsTheCountdown)
{
    SourceTimingStatus *a = status("a", clip(2 * kSecondNs, 10 * kSecondNs));
    SourceTimingStatus *b = status("b", clip(0, 5 * kSecondNs));
    clock.setEntries({{a, Role::Designated}, {b, Role::Other}});
    a->update(clip(2 * kSecondNs, 10 * kSecondNs, SourceTiming::Paused));
    EXPECT_TRUE(clock.isPlaying());
    b->update(clip(0, 5 * kSecondNs, SourceTiming::Paused));
    EXPECT_FALSE(clock.isPlaying());
    EXPECT_TRUE(clock.isPaused());
    EXPECT_EQ(clock.mode(), Mode::Countdown);
    EXPECT_DOUBLE_EQ(clock.remaining(), 8.0);
}

TEST_F(ClockFixture, ClearedAndReplacedEntriesStopFollowingTheirStatus)
{
    SourceTimingStatus *a = status("a", clip(0, 10 * kSecondNs));
    SourceTimingStatus *b = status("b", clip(0, 20 * kSecondNs));
    clock.setEntries({{a, Role::Designated}});
    clock.replaceEntry(a, {b, Role::Designated});
    EXPECT_EQ(clock.source(), QStringLiteral("b"));
    const int before = changed.count();
    a->update(clip(5 * kSecondNs, 10 * kSecondNs));
    EXPECT_EQ(changed.count(), before);
    b->update(clip(5 * kSecondNs, 20 * kSecondNs));
    EXPECT_EQ(changed.count(), before + 1);

    clock.clear();
    EXPECT_EQ(clock.mode(), Mode::Idle);
    const int cleared = changed.count();
    b->update(clip(6 * kSecondNs, 20 * kSecondNs));
    EXPECT_EQ(changed.count(), cleared);
}

TEST_F(ClockFixture, ATwinShowsAnotherClocksDisplayOnce)
{
    SourceTimingStatus *a = status("a", clip(3 * kSecondNs, 10 * kSecondNs));
    clock.setEntries({{a, Role::Designated}});

    PlaybackClock twin;
    QSignalSpy twinChanged(&twin, &PlaybackClock::changed);
    twin.showDisplay(clock.display());
    twin.showDisplay(clock.display());
    EXPECT_EQ(twinChanged.count(), 1);
    EXPECT_EQ(twin.mode(), Mode::Countdown);
    EXPECT_EQ(twin.wholeSecondsRemaining(), 7);
    EXPECT_EQ(twin.source(), QStringLiteral("a"));
}

TEST(SourceTimingStatusTest, SignalsOnlyChangesAndTheEndOnce)
{
    SourceTimingStatus s(QStringLiteral("x"));
    QSignalSpy changed(&s, &SourceTimingStatus::timingChanged);
    QSignalSpy ended(&s, &SourceTimingStatus::ended);
    s.update(SourceTiming{});
    EXPECT_EQ(changed.count(), 0);
    SourceTiming t = clip(0, 0, SourceTiming::Ended);
    s.update(t);
    t.endNs = 5;
    s.update(t);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(ended.count(), 1);
}

TEST(SourceTimingStatusTest, AReceiverMayDestroyTheStatusOnChange)
{
    auto *s = new SourceTimingStatus(QStringLiteral("x"));
    QObject::connect(s, &SourceTimingStatus::timingChanged, s, [s] { delete s; });
    s->update(clip(0, 0, SourceTiming::Ended)); // must not touch the deleted status
    SUCCEED();
}

} // namespace
