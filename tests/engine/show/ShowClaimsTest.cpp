// Claims through the show on a clock the test sets: which claims are
// refused, when a group starts, releases of every kind, pauses and the
// on-air and off-air reports that follow.

#include "tests/engine/show/ShowTestSupport.h"

#include "engine/bridge/AudioBridge.h"

#include <gtest/gtest.h>

namespace {

using namespace showtest;
using show::ShowTestAccess;
using show::SourceDirectorTestAccess;

show::Claim mediaClaim(const QString &id, const QString &sourceId, show::Timing timing = {},
                       const char *output = "canvas:a")
{
    return claimOf(id, directortest::mediaSpec(sourceId), {out(output)}, timing);
}

show::Claim audioClaim(const QString &id, const QString &sourceId, show::Timing timing = {},
                       QList<QString> buses = {QStringLiteral("main")})
{
    QList<ctl::OutputId> outputs;
    for (const QString &bus : buses)
        outputs.append(ctl::OutputId{ctl::OutputId::Bus, bus.toStdString()});
    return claimOf(id, directortest::audioSpec(sourceId, ShowFixture::tone(), buses), outputs, timing);
}

std::string atText(qint64 ns)
{
    return " at " + std::to_string(ns);
}

// --- validation ------------------------------------------------------------------------------

TEST(ShowValidation, RefusedClaimsFailTheirSourceAndLeaveNoTrace)
{
    ShowFixture f;
    show::Claim blank = claimOf("b1", show::SourceSpec{}, {});
    blank.source.id = QStringLiteral("blank");
    blank.source.kind = show::SourceSpec::Blank;
    show::Claim overlayOnEmptyLane = claimOf("o1", directortest::overlaySpec("ov", "overlay-1"), {out("layer:c#")});
    const struct
    {
        const char *name;
        show::Claim claim;
        std::string line;
    } cases[] = {
        {"a blank without outputs", blank, "failed blank: a blank claim only empties a layer"},
        {"media on a layer", mediaClaim("m1", "m", {}, "layer:a#l1"),
         "failed m: only an overlay can be placed on a layer"},
        {"an overlay on an empty lane id", overlayOnEmptyLane, "failed ov: a lane id must not be empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        f.log->lines.clear();
        f.s().submit({c.claim});
        EXPECT_EQ(f.log->lines, std::vector<std::string>{c.line});
        EXPECT_TRUE(ShowTestAccess::agenda(f.s()).groups().empty());
        EXPECT_FALSE(f.director().owns(c.claim.source.id));
    }
}

TEST(ShowValidation, LiveInputBusesMustMatchTheAudioBusesAsASet)
{
    ShowFixture f;
    directortest::DefaultWarnings warnings;
    const auto live = [](const QString &id, QList<QString> audioBuses) {
        return claimOf(id, directortest::liveSpec(id, QStringLiteral("in1"), std::move(audioBuses)),
                       {out("canvas:a"), out("bus:main"), out("bus:aux")});
    };
    f.s().submit({live("l1", {"aux", "main", "main"})});
    EXPECT_NE(f.live("l1"), nullptr) << "order and repeats do not matter";
    f.s().submit({live("l2", {"main"})});
    EXPECT_EQ(f.live("l2"), nullptr);
    EXPECT_EQ(warnings.lines(),
              std::vector<std::string>{"show: live claim l2 names buses its audioBusIds do not; it is not applied"});
}

TEST(ShowValidation, ALiveIdIsRefusedAndOrdinaryPrioritiesStayBelowTheLayerBand)
{
    ShowFixture f;
    directortest::DefaultWarnings warnings;
    show::Claim top = audioClaim("p1", "tone");
    top.priority = 2147483647;
    f.s().submit({top});
    ASSERT_NE(f.live("p1"), nullptr);
    EXPECT_EQ(f.live("p1")->claim.priority, 2147483645);
    EXPECT_EQ(f.ledger().claims().at("p1").priority, 2147483645);

    show::Claim again = top;
    again.source.id = QStringLiteral("other");
    f.s().submit({again});
    EXPECT_EQ(f.live("p1")->claim.source.id, QStringLiteral("tone")) << "the live claim stays";

    show::Claim band = top;
    band.id = QStringLiteral("p2");
    f.s().submitLayerClaims({band});
    ASSERT_NE(f.live("p2"), nullptr);
    EXPECT_EQ(f.live("p2")->claim.priority, 2147483647);
    EXPECT_EQ(warnings.lines(),
              (std::vector<std::string>{
                  "show: claim p1 asks priority 2147483647, the layer band's; it is applied at 2147483645",
                  "show: claim p1 is already applied; a claim id is one on-air interval"}));
}

// --- group start -----------------------------------------------------------------------------

TEST(ShowApplying, AGroupStartsAtTheFirstSlotOneFrameAheadOrAtOnceOnBusesOnly)
{
    const struct
    {
        const char *name;
        bool bus;
        std::int64_t periodNs;
        qint64 appliedAt; // from now
        qint64 startsAt; // from now
    } cases[] = {
        {"buses only", true, 20'000'000, -100 * kSecond, 0},
        {"a canvas without a period", false, 0, kFrame60, kFrame60},
        {"a canvas presenting at 50 Hz", false, 20'000'000, 20'000'000, 20'000'000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ShowFixture f;
        f.canvases.periodNs = c.periodNs;
        const qint64 now = f.nowNs;
        if (c.bus) {
            f.s().submit({audioClaim("c1", "tone")});
        } else {
            f.s().submit({mediaClaim("c1", "m")});
            emit f.video.sourceReady("m");
        }
        ASSERT_NE(f.live("c1"), nullptr);
        EXPECT_EQ(f.live("c1")->appliedAtNs, now + c.appliedAt);
        EXPECT_EQ(f.live("c1")->startNs, now + c.startsAt);
    }
}

TEST(ShowApplying, AReleaseAndASubmitOfOneIdInOneGroupKeepTheNewContent)
{
    ShowFixture f;
    const qint64 t = f.nowNs + 10 * kSecond;
    f.s().submit({audioClaim("c1", "first", at(t))});
    f.s().release("c1", at(t + kSecond));
    f.s().submit({audioClaim("c1", "second", at(t + kSecond))});
    f.advanceTo(t + kSecond);
    ASSERT_NE(f.live("c1"), nullptr);
    EXPECT_EQ(f.live("c1")->claim.source.id, QStringLiteral("second"));
    EXPECT_TRUE(f.director().holdsAudio("second"));
    EXPECT_FALSE(f.director().holdsAudio("first"));
    EXPECT_EQ(f.harness.bridge->sourceState("second"), ctl::SourceState::Playing);
    EXPECT_EQ(f.log->air(), std::vector<std::string>{"onAir c1 [bus:main]" + atText(t + kSecond)});
}

// --- releases --------------------------------------------------------------------------------

TEST(ShowRelease, APendingClaimIsTakenBackByAnEarlierReleaseAndReleasedAfterByALaterOne)
{
    ShowFixture f;
    const qint64 base = f.nowNs;
    f.s().submit({audioClaim("c1", "tone", at(base + 10 * kSecond))});
    f.s().release("c1", at(base + 8 * kSecond));
    EXPECT_TRUE(ShowTestAccess::agenda(f.s()).groups().empty()) << "taken back";
    EXPECT_FALSE(f.director().holdsAudio("tone"));

    f.s().submit({audioClaim("c1", "tone", at(base + 10 * kSecond))});
    f.s().release("c1", at(base + 12 * kSecond));
    const show::Agenda::Groups &groups = ShowTestAccess::agenda(f.s()).groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.rbegin()->second.atNs, base + 12 * kSecond);
    EXPECT_TRUE(groups.rbegin()->second.ops.front().release);

    f.advanceTo(base + 10 * kSecond);
    f.advanceTo(base + 12 * kSecond);
    EXPECT_EQ(f.log->air(), (std::vector<std::string>{"onAir c1 [bus:main]" + atText(base + 10 * kSecond),
                                                       "offAir c1 [bus:main]" + atText(base + 12 * kSecond)}));
}

// Applied for a switch still ahead and not aired: a release timed at or
// before its own time takes it back without a report; one asked for now is
// an ordinary release, whose off-air report cancels the pending on-air one.
TEST(ShowRelease, AnAppliedClaimThatHasNotAiredLeavesWithoutReports)
{
    const struct
    {
        const char *name;
        show::Timing release; // from t
        bool ledgerHoldsAfter;
    } cases[] = {
        {"timed at its own time", at(0), false},
        {"timed before it", at(-100 * kMs), false},
        {"now", show::Timing{}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ShowFixture f;
        const qint64 t = f.nowNs + 2 * kSecond;
        f.s().submit({audioClaim("c1", "tone", at(t))});
        f.advanceTo(t - 500 * kMs);
        ASSERT_NE(f.live("c1"), nullptr) << "applied";
        show::Timing release = c.release;
        if (!release.now)
            release.atNs += t;
        f.s().release("c1", release);
        EXPECT_EQ(f.live("c1"), nullptr);
        EXPECT_EQ(f.ledger().claims().contains("c1"), c.ledgerHoldsAfter);
        f.advanceTo(t + kSecond);
        EXPECT_TRUE(f.log->air().empty());
        EXPECT_TRUE(ShowTestAccess::audioAirs(f.s()).isEmpty());
    }
}

TEST(ShowRelease, AnAppliedReleaseOnlyEverComesEarlier)
{
    ShowFixture f;
    f.s().submit({audioClaim("c1", "tone")});
    ASSERT_EQ(f.log->air().size(), 1u);
    const qint64 t = f.nowNs + 4 * kSecond;
    f.s().release("c1", at(t), 300);
    f.advanceTo(t - 500 * kMs); // applied, its switch still ahead
    ASSERT_EQ(f.live("c1"), nullptr);
    ASSERT_EQ(engine::AudioBridgeTestAccess::scheduledStopNs(*f.harness.bridge, "tone"), t);

    f.s().release("c1", at(t + kSecond));
    EXPECT_EQ(engine::AudioBridgeTestAccess::scheduledStopNs(*f.harness.bridge, "tone"), t) << "later: nothing";
    ASSERT_EQ(ShowTestAccess::audioAirs(f.s()).size(), 1);
    EXPECT_EQ(ShowTestAccess::audioAirs(f.s()).front().atNs, t);

    const qint64 earlier = t - 200 * kMs;
    f.s().release("c1", at(earlier));
    EXPECT_EQ(engine::AudioBridgeTestAccess::scheduledStopNs(*f.harness.bridge, "tone"), earlier);
    EXPECT_EQ(SourceDirectorTestAccess::audioHeld(f.director(), "tone"), earlier + 300 * kMs) << "the yield's fade";
    ASSERT_EQ(ShowTestAccess::audioAirs(f.s()).size(), 1);
    EXPECT_EQ(ShowTestAccess::audioAirs(f.s()).front().atNs, earlier);

    f.advanceTo(earlier);
    EXPECT_EQ(f.log->air().back(), "offAir c1 [bus:main]" + atText(earlier));
    f.advanceTo(t + 2 * kSecond);
    EXPECT_EQ(f.log->air().size(), 2u);
}

// --- air -------------------------------------------------------------------------------------

TEST(ShowAir, ABusClaimAheadIsReportedByTheShowsWakeUpAtItsTime)
{
    ShowFixture f;
    const qint64 t = f.nowNs + 3 * kSecond;
    f.s().submit({audioClaim("c1", "tone", at(t))});
    f.advanceTo(t - 500 * kMs);
    ASSERT_NE(f.live("c1"), nullptr);
    EXPECT_TRUE(f.log->air().empty()) << "not when the batch ran";
    f.advanceTo(t - 1);
    EXPECT_TRUE(f.log->air().empty());
    f.advanceTo(t);
    EXPECT_EQ(f.log->air(), std::vector<std::string>{"onAir c1 [bus:main]" + atText(t)});
}

TEST(ShowAir, PausingHoldsAPendingReportAndResumingAfterItsTimeReportsItAtOnce)
{
    ShowFixture f;
    const qint64 t = f.nowNs + 3 * kSecond;
    f.s().submit({audioClaim("c1", "tone", at(t))});
    f.advanceTo(t - 500 * kMs);
    f.s().pause("c1", 0);
    f.advanceTo(t + kSecond);
    EXPECT_TRUE(f.log->air().empty()) << "held";
    f.s().resume("c1");
    EXPECT_EQ(f.log->air(), std::vector<std::string>{"onAir c1 [bus:main]" + atText(t + kSecond)});
}

TEST(ShowAir, TheOffAirReportOfAClaimReleasedBeforeItAiredIsSwallowed)
{
    ShowFixture f;
    const qint64 t = f.nowNs + 3 * kSecond;
    f.s().submit({audioClaim("c1", "tone", at(t))});
    f.advanceTo(t - 500 * kMs);
    f.s().pause("c1", 0); // its on-air report waits for a resume that never comes
    f.s().release("c1", show::Timing{});
    f.advanceTo(t + kSecond);
    EXPECT_TRUE(f.log->air().empty());
    EXPECT_EQ(f.live("c1"), nullptr);
}

TEST(ShowAir, ABusTheFacadeNoLongerKnowsIsNeverNamed)
{
    ShowFixture f;
    f.s().submit({audioClaim("c1", "tone", {}, {QStringLiteral("main"), QStringLiteral("aux")})});
    ASSERT_EQ(f.log->air(), std::vector<std::string>{"onAir c1 [bus:aux,bus:main]" + atText(f.nowNs)});
    ASSERT_TRUE(f.harness.bridge->removeBus("aux"));
    f.s().release("c1", show::Timing{});
    EXPECT_EQ(f.log->air().back(), "offAir c1 [bus:main]" + atText(f.nowNs));
}

TEST(ShowAir, RoutingReachesAReleasedClaimsSourceWhileItFadesAndNothingAfter)
{
    ShowFixture f;
    f.s().submit({audioClaim("c1", "tone")});
    f.s().release("c1", show::Timing{}, 500);
    f.s().routeAudio("c1", {"aux"});
    ASSERT_NE(SourceDirectorTestAccess::source(f.director(), "tone"), nullptr);
    EXPECT_EQ(SourceDirectorTestAccess::source(f.director(), "tone")->spec.audioBusIds, QList<QString>{"aux"});

    f.advanceTo(f.nowNs + 600 * kMs); // the fade is over, the source gone
    EXPECT_EQ(SourceDirectorTestAccess::source(f.director(), "tone"), nullptr);
    f.s().submit({audioClaim("c2", "tone")});
    f.s().routeAudio("c1", {"aux"});
    EXPECT_EQ(SourceDirectorTestAccess::source(f.director(), "tone")->spec.audioBusIds, QList<QString>{"main"});
    EXPECT_EQ(f.live("c2")->claim.source.audioBusIds, QList<QString>{"main"});

    f.s().routeAudio("c2", {"aux"});
    EXPECT_EQ(f.live("c2")->claim.source.audioBusIds, QList<QString>{"aux"}) << "a live claim follows its source";
}

TEST(ShowAir, AFailedLiveAudioBranchEndsItsClaimsThroughTheReleasePath)
{
    ShowFixture f;
    f.s().submit({claimOf("l1", directortest::liveSpec("l1", QStringLiteral("in1"), {"main"}),
                          {out("canvas:a"), out("bus:main")})});
    ASSERT_NE(f.live("l1"), nullptr);
    f.log->lines.clear();

    emit f.video.liveInputRemoved("in1");
    f.video.acceptAttach = false;
    emit f.video.liveInputAdded("in1");
    EXPECT_EQ(f.live("l1"), nullptr);
    const std::vector<std::string> off = f.log->only("offAir");
    ASSERT_EQ(off.size(), 1u);
    EXPECT_NE(off.front().find("bus:main"), std::string::npos);
    EXPECT_EQ(f.log->only("failed"), std::vector<std::string>{"failed l1: could not attach the audio of in1"});
}

TEST(ShowAir, AnOutputRemapIsReportedAndTheClaimStaysOnAirOnItsNewOutput)
{
    ShowFixture f;
    QList<QString> sections;
    f.s().setSectionResolver([&sections](const QString &canvasId) {
        return canvasId == QStringLiteral("b") ? sections : QList<QString>{};
    });
    f.s().submit({mediaClaim("c1", "m", {}, "canvas:b")});
    emit f.video.sourceReady("m");
    ASSERT_EQ(f.log->air().size(), 1u);
    ASSERT_EQ(ShowTestAccess::airKeys(f.s()).value("c1"), QList<QString>{"canvas:b"});

    sections = {QStringLiteral("left")};
    f.s().refreshOutputs();
    EXPECT_EQ(f.log->only("remapped"), std::vector<std::string>{"remapped c1 [canvas:b] [zone:b#left]"});
    EXPECT_EQ(ShowTestAccess::airKeys(f.s()).value("c1"), QList<QString>{"zone:b#left"});
    EXPECT_NE(f.live("c1"), nullptr);
    EXPECT_TRUE(f.log->only("lost").empty());
}

TEST(ShowAir, AClaimLostInsideAControlSectionReachesTheHidersWhenItEnds)
{
    ShowFixture f;
    show::Claim low = audioClaim("low", "tone");
    low.reaction.onRevoke = ctl::ReactionPolicy::Stop;
    low.layers.hideLanes = {QStringLiteral("l1")};
    f.s().submit({low});
    ASSERT_NE(f.live("low"), nullptr);
    const show::LayerHiders &hiders = ShowTestAccess::hiders(f.s());
    ASSERT_TRUE(hiders.hiders().contains("low"));

    show::Claim high = audioClaim("high", "other");
    high.priority = 5;
    ShowTestAccess::inControl(f.s(), [&] {
        f.s().submit({high});
        EXPECT_EQ(f.log->only("lost"), std::vector<std::string>{"lost low"});
        EXPECT_FALSE(hiders.hiders().value("low").releasing) << "not while the section runs";
    });
    EXPECT_TRUE(!hiders.hiders().contains("low") || hiders.hiders().value("low").releasing);
}

} // namespace
