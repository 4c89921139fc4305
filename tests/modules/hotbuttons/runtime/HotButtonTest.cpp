// The live button: gestures become requests, the core's mirror and the
// slot's audio status become busy, playing and fading, and a run's timings.
#include "modules/hotbuttons/runtime/HotButton.h"

#include "modules/audio/runtime/AudioSourceStatus.h"
#include "modules/core/playback/SourceTimingStatus.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "tests/modules/audio/runtime/RuntimeTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using ctl::SourceState;

QStringList requests(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << QStringLiteral("%1:%2").arg(args.at(0).toInt()).arg(args.at(1).toInt());
    return out;
}

class HotButtonTest : public ::testing::Test
{
protected:
    void audioState(SourceState from, SourceState to)
    {
        harness.run([&](engine::AudioBridge &b) { emit b.sourceStateChanged(QStringLiteral("slot_3"), from, to); });
        harness.settle();
    }

    runtimetest::BridgeHarness harness;
    HotButtonData data{nullptr, 3, nullptr};
    AudioSourceStatus status{QStringLiteral("slot_3"), harness.bridge};
    HotButton button{&data, &status, 800};
    QSignalSpy requested{&button, &HotButton::requested};
};

TEST_F(HotButtonTest, MissingMediaIsRecheckedOnceBeforeATrigger)
{
    button.setMediaMissing(true);
    bool clears = false;
    int rechecks = 0;
    QObject::connect(&button, &HotButton::mediaRevalidateRequested, &button, [&] {
        ++rechecks;
        if (clears)
            button.setMediaMissing(false);
    });
    button.trigger();
    EXPECT_EQ(rechecks, 1);
    EXPECT_TRUE(requests(requested).isEmpty());

    clears = true;
    button.trigger();
    EXPECT_EQ(rechecks, 2);
    EXPECT_EQ(requests(requested), QStringList{"0:-1"});

    // An active slot asks without looking again.
    button.setMediaMissing(true);
    button.applyMirror({{"active", true}});
    button.trigger();
    EXPECT_EQ(rechecks, 2);
    EXPECT_EQ(requests(requested), (QStringList{"0:-1", "0:-1"}));
}

TEST_F(HotButtonTest, PauseAndFadeGesturesAskWithTheRightFade)
{
    struct Case
    {
        const char *name;
        QVariantMap mirror;
        bool fadeOut;
        QStringList expected;
    };
    const Case cases[] = {
        {"idle", {}, true, {}},
        {"paused resumes", {{"paused", true}}, true, {"0:-1"}},
        {"active with fade", {{"active", true}}, true, {"1:800"}},
        {"active without fade", {{"active", true}}, false, {"1:0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        requested.clear();
        data.setFadeOut(c.fadeOut);
        button.applyMirror(c.mirror);
        button.triggerPause();
        EXPECT_EQ(requests(requested), c.expected);
    }

    requested.clear();
    button.fadeOut(false, -5);
    button.fadeOut(true, 0);
    button.setFade(300);
    button.fadeOut(true, -1);
    button.resetCounter();
    EXPECT_EQ(requests(requested), (QStringList{"2:800", "1:0", "1:300", "3:-1"}));
}

TEST_F(HotButtonTest, MirrorAndAudioGiveBusyPlayingAndFading)
{
    QSignalSpy counter(&button, &HotButton::playCountChanged);
    QSignalSpy fading(&button, &HotButton::fadingChanged);
    button.applyMirror({{"active", true}, {"counter", 4}});
    EXPECT_EQ(button.playCount(), 4);
    EXPECT_TRUE(button.isBusy());
    EXPECT_TRUE(button.isPlaying());
    audioState(SourceState::Ready, SourceState::Playing);

    // The run ends while its audio still fades out; the mirror has no counter.
    button.applyMirror({{"active", false}});
    EXPECT_EQ(button.playCount(), 0);
    EXPECT_EQ(counter.count(), 2);
    EXPECT_TRUE(button.isFading());
    EXPECT_TRUE(button.isBusy());
    EXPECT_TRUE(button.property("busy").toBool());
    EXPECT_EQ(fading.count(), 1);

    audioState(SourceState::Playing, SourceState::Stopping);
    EXPECT_FALSE(button.isFading());
    EXPECT_FALSE(button.isBusy());
    EXPECT_FALSE(button.property("busy").toBool());
    EXPECT_FALSE(button.property("playing").toBool());
    EXPECT_EQ(fading.count(), 2);
}

TEST_F(HotButtonTest, TimingsOfARun)
{
    button.beginRun();
    button.addTiming(QStringLiteral("slot_3"), engine::PlaybackClock::Role::Designated, true);
    engine::SourceTimingStatus *live =
        button.addTiming(QStringLiteral("slot_3:s"), engine::PlaybackClock::Role::LiveStream, true);
    engine::SourceTimingStatus *second =
        button.addTiming(QStringLiteral("slot_3:s"), engine::PlaybackClock::Role::Other, false);
    button.commitTimings();
    ASSERT_EQ(button.timingEntries().size(), 3);
    EXPECT_TRUE(button.timingEntries().at(0).countsTowardEnd);
    EXPECT_FALSE(button.timingEntries().at(1).countsTowardEnd);
    EXPECT_EQ(button.timingEntries().at(1).status, live);
    EXPECT_EQ(button.timingFor(QStringLiteral("slot_3:s")), second);
    EXPECT_EQ(button.clock()->entries().size(), 3);

    button.setLostCanvasName(QStringLiteral("Wall"));
    QSignalSpy lost(&button, &HotButton::lostCanvasNameChanged);
    button.beginRun();
    EXPECT_EQ(lost.count(), 1);
    EXPECT_TRUE(button.timingEntries().isEmpty());
    EXPECT_EQ(button.timingFor(QStringLiteral("slot_3")), nullptr);
    EXPECT_TRUE(button.findChildren<engine::SourceTimingStatus *>().isEmpty());
}

TEST_F(HotButtonTest, PlannedLengthAndTriggerRunAnnounceOnlyChanges)
{
    QSignalSpy planned(&button, &HotButton::plannedLengthSecChanged);
    button.setPlannedLengthSec(12.5);
    button.setPlannedLengthSec(12.500000000001);
    EXPECT_EQ(planned.count(), 1);

    QSignalSpy running(&button, &HotButton::triggerRunningChanged);
    button.startTriggerRun(0);
    EXPECT_EQ(running.count(), 0);
    button.startTriggerRun(500);
    button.startTriggerRun(500);
    EXPECT_EQ(running.count(), 1);
    EXPECT_TRUE(button.triggerRunning());
    button.endTriggerRun();
    button.endTriggerRun();
    EXPECT_EQ(running.count(), 2);
    EXPECT_FALSE(button.triggerRunning());
}

TEST(HotButtonConstruction, AnnouncesBusesAndAudioSourceFromTheStart)
{
    HotButtonData data(nullptr, 1, nullptr);
    data.setBusIds({QStringLiteral("main")});
    QStringList seen;
    // The data's later edits reach whoever connects after construction.
    HotButton button(&data, nullptr, 500);
    QObject::connect(&button, &HotButton::busConnectionsRequested, &button,
                     [&](HotButton *, const QStringList &buses) { seen << buses.join(QLatin1Char(',')); });
    QSignalSpy audio(&button, &HotButton::audioSourceChanged);
    data.setBusIds({QStringLiteral("main"), QStringLiteral("foh")});
    data.setAudioSourceId(QStringLiteral("x"));
    EXPECT_EQ(seen, QStringList{"main,foh"});
    EXPECT_EQ(audio.count(), 1);
    EXPECT_FALSE(button.isBusy());
}

} // namespace
