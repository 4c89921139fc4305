// The show's reports: plays opened and closed, claims taken over, sources
// failed, known ends, and the slot of an id.
#include "engine/timeline/PresentedSpan.h"
#include "tests/modules/core/playback/BusRecorder.h"
#include "tests/modules/hotbuttons/runtime/ShowCoreTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace showcoretest;
using Calls = std::vector<std::string>;

namespace {

class ShowCoreEventsTest : public ::testing::Test, public CoreFixture
{
};

TEST_F(ShowCoreEventsTest, PlaysOpenOnceAndCloseWithTheReleasesReason)
{
    press(3, planOf(3, {videoClaim(3, "intro"), audioClaim(3)}));
    onAir(QStringLiteral("slot_3:intro#1"));
    onAir(QStringLiteral("slot_3:intro#1"));
    EXPECT_EQ(takePlays(), QStringList{"start m-slot_3:intro"});

    // Released before it went on air: the play still opens, and closes at
    // off air with the release's reason.
    core.releaseClaim(QStringLiteral("slot_3:audio"), PlaybackStopReason::Covered, std::nullopt, show::Timing{});
    onAir(QStringLiteral("slot_3:audio#1"));
    offAir(QStringLiteral("slot_3:audio#1"), 101 * kSecond);
    EXPECT_EQ(takePlays(), (QStringList{"start m-slot_3:audio", "stop play reason 2"}));
    EXPECT_EQ(takeSignals(), QStringList{"retired slot_3"});

    core.stop(3);
    offAir(QStringLiteral("slot_3:intro#1"));
    EXPECT_EQ(takePlays(), QStringList{"stop play reason 0"});
    EXPECT_EQ(takeSignals(), (QStringList{"stopAnnounced slot_3", "retired slot_3:intro"}));
}

// The picture's last span comes after its play closed and, converted to
// wall-clock time apart from the close, may end a couple of ms past it. A
// play whose picture played out keeps that span whole and finished; one cut
// short is clipped at its close, as stopped.
TEST(ShowCorePlayedOutSpans, OnlyAPlayThatPlayedOutKeepsAFinishedSpanEndingJustPastItsClose)
{
    const QString claim = QStringLiteral("slot_3:intro");
    const QString submitted = claim + QStringLiteral("#1");
    struct Case
    {
        const char *name;
        std::function<void(CoreFixture &)> end;
        bool keptWhole;
    };
    const Case cases[] = {
        {"its source played out",
         [&](CoreFixture &f) { emit f.show.sourcePlaybackEnded(claim); }, true},
        {"released at its known end",
         [&](CoreFixture &f) {
             emit f.show.sourceEndKnown(claim, 110 * kSecond);
             f.advanceTo(109'500 * kMs);
         },
         true},
        {"stopped", [](CoreFixture &f) { f.core.stop(3); }, false},
        {"stopped before its known end",
         [&](CoreFixture &f) {
             emit f.show.sourceEndKnown(claim, 110 * kSecond);
             f.advanceTo(109'500 * kMs);
             f.core.stop(3);
         },
         false},
        {"taken over",
         [&](CoreFixture &f) {
             emit f.show.claimLost(submitted);
             CoreFixture::settle();
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CoreFixture f;
        playbacktest::BusRecorder recorder(f.bus);
        f.press(3, planOf(3, {videoClaim(3, "intro")}));
        f.onAir(submitted, 100 * kSecond);
        c.end(f);
        f.offAir(submitted, 110 * kSecond);
        ASSERT_EQ(recorder.stopped.size(), 1u);
        const qint64 closedMs = recorder.stopped[0].atMs;

        const PlaybackSpan last{3 * kSecond, 4 * kSecond, closedMs - 1000, closedMs + 2,
                                static_cast<qint32>(timeline::SpanEnd::Finished)};
        f.core.presentSpan(claim, QStringLiteral("led"), last);

        ASSERT_EQ(recorder.spans.size(), 1u);
        const PlaybackSpan &relayed = recorder.spans[0].span;
        EXPECT_EQ(relayed.startMs, last.startMs);
        EXPECT_EQ(relayed.stopMs, c.keptWhole ? last.stopMs : closedMs);
        EXPECT_EQ(relayed.mediaOutNs, c.keptWhole ? last.mediaOutNs : 3 * kSecond + kSecond * 1000 / 1002);
        EXPECT_EQ(relayed.endKind, static_cast<qint32>(c.keptWhole ? timeline::SpanEnd::Finished
                                                                   : timeline::SpanEnd::Stopped));
    }
}

TEST_F(ShowCoreEventsTest, ReleasesThatNeverWentOnAirAreDroppedAtTheNextRun)
{
    press(3, planOf(3, {videoClaim(3, "intro")}));
    core.stop(3);
    core.trigger(3, false);
    // A report for the old run's claim comes too late to open a play.
    onAir(QStringLiteral("slot_3:intro#1"));
    offAir(QStringLiteral("slot_3:intro#1"));
    EXPECT_TRUE(takePlays().isEmpty());
    EXPECT_FALSE(takeSignals().contains(QStringLiteral("retired slot_3:intro")));

    // One that went on air is still closed after a restart.
    onAir(QStringLiteral("slot_3:intro#2"));
    core.trigger(3, false);
    core.trigger(3, false);
    offAir(QStringLiteral("slot_3:intro#2"));
    EXPECT_EQ(takePlays(), (QStringList{"start m-slot_3:intro", "stop play reason 0"}));
}

TEST_F(ShowCoreEventsTest, ATakeOverOfTheAudioClaimStopsTheButton)
{
    press(3, planOf(3, {videoClaim(3, "intro"), audioClaim(3)}));
    onAir(QStringLiteral("slot_3:audio#1"));
    calls();
    takeMirrors();
    takePlays();
    emit show.claimLost(QStringLiteral("slot_3:audio#1"));
    EXPECT_TRUE(takeMirrors().isEmpty());
    settle();
    EXPECT_EQ(calls(), Calls{"release slot_3:intro#1 now"});
    EXPECT_EQ(takeSignals(), QStringList{"stopAnnounced slot_3"});
    EXPECT_EQ(takeMirrors(), QStringList{"3 - #1 [] inactive"});
    offAir(QStringLiteral("slot_3:audio#1"));
    EXPECT_EQ(takePlays(), QStringList{"stop play reason 2"});
}

TEST_F(ShowCoreEventsTest, ATakeOverOfOneVideoAmongSeveralGivesItUp)
{
    press(3, planOf(3, {videoClaim(3, "a"), videoClaim(3, "b"), audioClaim(3)}));
    calls();
    takeMirrors();
    emit show.claimLost(QStringLiteral("slot_3:a#1"));
    settle();
    EXPECT_EQ(calls(), Calls{"release slot_3:a#1 now"});
    EXPECT_EQ(takeSignals(), QStringList{"givenUp 3 slot_3:a 1"});
    EXPECT_EQ(takeMirrors(), QStringList{"3 active #1 [slot_3:b,slot_3:audio] "});

    // A take-over reported after a restart concerns the old run only.
    core.trigger(3, false);
    core.trigger(3, false);
    emit show.claimLost(QStringLiteral("slot_3:b#1"));
    calls();
    takeMirrors();
    settle();
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(takeMirrors().isEmpty());
}

TEST_F(ShowCoreEventsTest, SourceFailures)
{
    // The only claim: the button stops, and the play opened for it closes
    // as covered at once, since no off-air report will close it.
    press(2, planOf(2, {audioClaim(2)}));
    onAir(QStringLiteral("slot_2:audio#1"));
    takePlays();
    takeMirrors();
    emit show.sourceFailed(QStringLiteral("slot_2"), QStringLiteral("decoder"));
    EXPECT_EQ(takePlays(), QStringList{"stop play reason 2"});
    settle();
    EXPECT_EQ(takeMirrors().last(), QStringLiteral("2 - #1 [] inactive"));

    // One video among several: given up, not taken over; the audio source
    // of a button with pictures is given up under slot_N.
    press(3, planOf(3, {videoClaim(3, "a"), videoClaim(3, "b"), audioClaim(3)}));
    takeSignals();
    emit show.sourceFailed(QStringLiteral("slot_3:a"), QString());
    emit show.sourceFailed(QStringLiteral("slot_3"), QString());
    settle();
    EXPECT_EQ(takeSignals(), (QStringList{"givenUp 3 slot_3:a 0", "givenUp 3 slot_3 0"}));
    EXPECT_EQ(takeMirrors().last(), QStringLiteral("3 active #1 [slot_3:b] "));
}

TEST_F(ShowCoreEventsTest, AKnownEndIsCheckedHalfASecondAheadAndALaterReportVoidsIt)
{
    press(2, planOf(2, {audioClaim(2)}));
    calls();
    emit show.sourceEndKnown(QStringLiteral("slot_2"), 110 * kSecond);
    emit show.sourceEndKnown(QStringLiteral("slot_2"), 112 * kSecond);
    advanceTo(109'500 * kMs);
    EXPECT_TRUE(calls().empty());
    advanceTo(111'500 * kMs);
    EXPECT_EQ(calls(), (Calls{"release slot_2:audio#1 at 112000000000"}));
    EXPECT_EQ(takeSignals(), (QStringList{"stopAnnounced slot_2", "ended 2"}));
    takeMirrors();
    advanceTo(112 * kSecond);
    EXPECT_EQ(takeMirrors(), QStringList{"2 - #1 [] stop"});
}

TEST_F(ShowCoreEventsTest, AudioEdgesEndTheButtonsAudioSource)
{
    runtimetest::BridgeHarness harness;
    core.setAudioBridge(harness.bridge);
    struct Case
    {
        ctl::SourceState to;
        bool ends;
    };
    const Case cases[] = {
        {ctl::SourceState::Paused, false}, {ctl::SourceState::Ready, true}, {ctl::SourceState::Stopping, true},
        {ctl::SourceState::Empty, true},   {ctl::SourceState::Error, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.to));
        press(2, planOf(2, {audioClaim(2)}));
        takeSignals();
        harness.run([&](engine::AudioBridge &b) {
            emit b.sourceStateChanged(QStringLiteral("slot_2"), ctl::SourceState::Playing, c.to);
        });
        harness.settle();
        EXPECT_EQ(takeSignals().contains(QStringLiteral("ended 2")), c.ends);
        core.stopAll();
    }
}

TEST(HotButtonShowCoreIds, ButtonOf)
{
    const std::pair<const char *, int> cases[] = {
        {"slot_12:intro", 12}, {"slot_12", 12}, {"stream:abc", 0}, {"slot_x:intro", 0}, {"slot_12:ab:audio", 12},
    };
    for (const auto &[id, slot] : cases)
        EXPECT_EQ(HotButtonShowCore::buttonOf(QString::fromUtf8(id)), slot) << id;
}

} // namespace
