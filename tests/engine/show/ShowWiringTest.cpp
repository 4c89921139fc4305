// How the show ties its parts and the engines together: posted operations
// and their threads, the relays of the engines' signals, the hand-over of
// reports to the layer hiders, the single look-again wake-up, a lane's
// leaving animation, and the recording double that features' cores are
// tested against.

#include "tests/engine/show/ShowTestSupport.h"

#include "engine/bridge/AudioBridge.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace showtest;
using show::ShowTestAccess;

// Mixed beside whatever else plays on the bus.
show::Claim audioClaim(const QString &id, const QString &sourceId)
{
    show::Claim claim = claimOf(id, directortest::audioSpec(sourceId, ShowFixture::tone()), {out("bus:main")});
    claim.reaction.busMode = 1;
    return claim;
}

TEST(ShowWiring, PostedOperationsRunAtOnceOnTheShowThreadAndInCallOrderFromAnother)
{
    ShowFixture f;
    f.s().submit({audioClaim("here", "tone")});
    EXPECT_NE(f.live("here"), nullptr) << "before submit returned";

    std::thread other([&f] {
        f.s().submit({audioClaim("there", "other")});
        f.s().release("there", show::Timing{});
    });
    other.join();
    EXPECT_EQ(f.live("there"), nullptr) << "not yet";
    EXPECT_EQ(f.log->air().size(), 1u);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.log->air(), (std::vector<std::string>{"onAir here [bus:main] at " + std::to_string(f.nowNs),
                                                       "onAir there [bus:main] at " + std::to_string(f.nowNs),
                                                       "offAir there [bus:main] at " + std::to_string(f.nowNs)}));
}

TEST(ShowWiring, AReleaseIsToldToTheHidersEvenForAnIdTheShowDoesNotKnow)
{
    ShowFixture f;
    show::Claim forcing = claimOf("ghost", directortest::overlaySpec("ov", "overlay-1"), {out("canvas:a")});
    forcing.layers.shows = {show::LayerShow{QStringLiteral("l1"), directortest::overlaySpec("ov2", "overlay-2")}};
    show::LayerHiders &hiders = ShowTestAccess::hiders(f.s());
    hiders.showFor(forcing);
    ASSERT_TRUE(hiders.forcers().contains("ghost"));

    const qint64 t = f.nowNs + kSecond;
    f.s().release("ghost", at(t));
    EXPECT_TRUE(hiders.forcers().value("ghost").releasing);
    EXPECT_EQ(hiders.forcers().value("ghost").releaseTiming.atNs, t);
}

TEST(ShowWiring, EngineSignalsReachFeaturesOnlyForWhatTheShowHolds)
{
    ShowFixture f;
    f.s().submit({claimOf("m1", directortest::mediaSpec("m"), {out("canvas:a")})});
    f.s().submit({audioClaim("a1", "tone")});
    f.video.passSpans["m"] = engine::PassSpan{0, 5 * kSecond, 1};
    f.video.passSpans["nobody"] = engine::PassSpan{0, 5 * kSecond, 1};
    f.log->lines.clear();

    emit f.video.sourcePlaybackStarted("nobody", 7);
    emit f.video.sourceEndKnown("nobody", 7);
    emit f.harness.bridge->sourceSpanPresented("nobody", timeline::PresentedSpan{});
    emit f.harness.bridge->sourceStateChanged("nobody", ctl::SourceState::Ready, ctl::SourceState::Playing);
    EXPECT_TRUE(f.log->lines.empty());

    emit f.video.sourcePlaybackStarted("m", 7);
    emit f.video.sourcePictureEnding("m", 8);
    emit f.video.sourceEndKnown("m", 9);
    emit f.video.sourcePictureEnding("m", 10);
    emit f.video.sourcePlaybackEnded("m");
    emit f.harness.bridge->sourceSpanPresented("tone", timeline::PresentedSpan{});
    EXPECT_EQ(f.log->lines,
              (std::vector<std::string>{"started m 7", "pass m 0..5000000000", "ending m 8", "end m 9", "ended m",
                                        "span tone"}))
        << "a start before its pass; no picture ending once the end is known";
}

TEST(ShowWiring, AHiderReportRaisedWhileReportsAreHandedOverArrivesInTheSameCall)
{
    ShowFixture f;
    show::Claim hiding = claimOf("c1", directortest::mediaSpec("m"), {out("canvas:a")});
    hiding.layers.hideLanes = {QStringLiteral("l1")};
    f.s().submit({hiding});
    emit f.video.sourceReady("m");
    ASSERT_NE(f.live("c1"), nullptr);
    // Entering hides the lane: the hide claim's own entry is raised while
    // this report is handed over.
    ShowTestAccess::addHiderReport(f.s(), show::Show::HiderReport{"c1", f.nowNs, 0, true});
    ShowTestAccess::reportHiders(f.s());
    EXPECT_TRUE(ShowTestAccess::hiderReports(f.s()).isEmpty());
    const auto &lanes = ShowTestAccess::hiders(f.s()).hiders().value("c1").lanes;
    ASSERT_EQ(lanes.size(), 1);
    EXPECT_NE(f.live(lanes.front().claimId), nullptr) << "the hide is on air";
}

TEST(ShowWiring, TheLookAgainWakeUpOnlyEverMovesEarlier)
{
    ShowFixture f;
    const qint64 base = f.nowNs;
    const struct
    {
        qint64 asked;
        qint64 armed;
    } steps[] = {{base + 3 * kSecond, base + 3 * kSecond},
                 {base + 5 * kSecond, base + 3 * kSecond},
                 {base + 2 * kSecond, base + 2 * kSecond}};
    for (const auto &step : steps) {
        ShowTestAccess::lookAgainAt(f.s(), step.asked);
        EXPECT_EQ(ShowTestAccess::lookAgainAtNs(f.s()), step.armed);
    }
    f.advanceTo(base + 2 * kSecond);
    EXPECT_EQ(ShowTestAccess::lookAgainWake(f.s()), 0u);
}

TEST(ShowWiring, ALanesLeavingAnimationIsTheHigherOverlaysAndNeverTheShowsOwn)
{
    ShowFixture f;
    const auto overlay = [](const QString &id, int priority, qint64 outNs, const char *owner) {
        show::Claim claim = claimOf(id, directortest::overlaySpec(id, "doc-" + id), {out("layer:a#l1")});
        claim.owner = QString::fromLatin1(owner);
        claim.priority = priority;
        claim.source.layerOut = transitions::LayerAnimation{transitions::LayerAnimation::Kind(1), outNs};
        return claim;
    };
    f.s().submit({overlay("low", 1, 100 * kMs, "feature"), overlay("high", 5, 200 * kMs, "feature")});
    f.overlays.ready("low");
    f.overlays.ready("high");
    QCoreApplication::processEvents();
    f.s().submitLayerClaims({overlay("show:forced", 2147483647, 900 * kMs, "show:show")});
    f.overlays.ready("show:forced");
    QCoreApplication::processEvents();
    ASSERT_NE(f.live("show:forced"), nullptr);
    ASSERT_NE(f.live("low"), nullptr) << ::testing::PrintToString(f.log->lines);
    EXPECT_EQ(ShowTestAccess::layerAnimation(f.s(), out("layer:a#l1")).durationNs, 200 * kMs);
    EXPECT_EQ(ShowTestAccess::layerAnimation(f.s(), out("layer:a#l2")).durationNs, 0) << "nothing there: a cut";
}

TEST(ShowRecorderDouble, RecordsEveryPostedOperationAndEmitsWhatTheTestAsks)
{
    ShowRecorder recorder;
    qint64 now = 5 * kSecond;
    recorder.clock().setClockOverride([&now] { return now; });
    ShowLog log(recorder);

    recorder.submit({audioClaim("c1", "tone")});
    recorder.release("c1", at(7), 300);
    recorder.pause("c1", std::nullopt);
    recorder.resume("c1");
    recorder.continueFromLoop("c1");
    recorder.routeAudio("c1", {"aux"});
    recorder.prepare("k", directortest::mediaSpec("m"));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"submit c1", "release c1 at 7 fade 300", "pause c1",
                                                         "resume c1", "continue c1", "route c1 [aux]", "prepare k m"}));
    EXPECT_TRUE(log.lines.empty()) << "nothing runs";

    emit recorder.onAir("c1", {"bus:main"}, 9);
    EXPECT_EQ(log.lines, std::vector<std::string>{"onAir c1 [bus:main] at 9"});
    EXPECT_EQ(recorder.clock().nowNs(), 5 * kSecond);
}

} // namespace
