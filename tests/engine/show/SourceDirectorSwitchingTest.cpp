#include "tests/engine/show/DirectorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using namespace directortest;
using show::SourceDirector;
using show::SourceDirectorTestAccess;

constexpr qint64 kMs = 1'000'000;
constexpr qint64 kSecond = 1000 * kMs;
constexpr qint64 kOnAir = std::numeric_limits<qint64>::max();

QString tone(std::int64_t durationMs = 3000)
{
    return QString::fromStdString(facadetest::toneFile(durationMs));
}

// --- pictures -----------------------------------------------------------------------

class SourceDirectorPictures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        f.log.nowNs = 10 * kSecond;
        for (const char *id : {"m", "m1", "m2"})
            f.d().acquire(QStringLiteral("claim-") + id, mediaSpec(id, {"a"}), {out("canvas:a")});
        f.video.calls.clear();
    }

    void switchTo(const char *output, const char *content, qint64 atNs = 0)
    {
        f.d().transitionOutput(out(output), content, at(atNs));
    }

    DirectorFixture f;
};

TEST_F(SourceDirectorPictures, AnIdleCanvasHoldsItsIdlePictureUntilTheOutputLetsItGo)
{
    switchTo("canvas:a", "m", 11 * kSecond);
    EXPECT_EQ(f.video.calls, std::vector<std::string>{"select a [m]"});
    ASSERT_EQ(f.video.selections.size(), 1u);
    EXPECT_TRUE(f.video.selections[0].holdOutgoing);
    EXPECT_EQ(f.video.selections[0].startAtNs, 11 * kSecond);
    EXPECT_FALSE(f.video.selections[0].cue);
    EXPECT_EQ(f.videoOutput.calls, std::vector<std::string>{"switch canvas:a m"});
    EXPECT_EQ(SourceDirectorTestAccess::outgoing(f.d(), "canvas:a"), QSet<QString>{QString()});

    f.d().outputSwitchedAs(out("canvas:a"), "m", 11 * kSecond, 7);
    EXPECT_EQ(SourceDirectorTestAccess::shown(f.d(), "canvas:a"), QSet<QString>{"m"});
    EXPECT_TRUE(f.d().hasStarted("m"));
    EXPECT_EQ(f.log.changed, 1);

    f.d().contentReleased(out("canvas:a"), "");
    EXPECT_EQ(f.video.only("release"), std::vector<std::string>{"release idle:a"});
    EXPECT_TRUE(SourceDirectorTestAccess::outgoing(f.d(), "canvas:a").isEmpty());
    EXPECT_EQ(f.log.changed, 2);
}

TEST_F(SourceDirectorPictures, ASwitchBeforeThePreviousStartDropsTheUnshownPicture)
{
    const struct
    {
        const char *name;
        const char *otherOutput; // also selects m1, or none
        std::vector<std::string> released;
    } cases[] = {
        {"nobody else needs it", nullptr, {"release m1"}},
        {"another zone selects it", "zone:a#left", {}},
        {"another canvas selects it", "canvas:b", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DirectorFixture g;
        g.log.nowNs = 10 * kSecond;
        for (const char *id : {"m1", "m2"})
            g.d().acquire(QStringLiteral("claim-") + id, mediaSpec(id, {"a", "b"}), {out("canvas:a")});
        if (c.otherOutput)
            g.d().transitionOutput(out(c.otherOutput), "m1", at(0));
        g.d().transitionOutput(out("canvas:a"), "m1", at(12 * kSecond));
        g.video.calls.clear();

        g.d().transitionOutput(out("canvas:a"), "m2", at(13 * kSecond));
        EXPECT_EQ(g.video.only("release"), c.released);
        EXPECT_FALSE(SourceDirectorTestAccess::outgoing(g.d(), "canvas:a").contains("m1"));
    }

    // Once its start has come, the old picture is held as outgoing instead.
    switchTo("canvas:a", "m1", 11 * kSecond);
    f.log.nowNs = 11 * kSecond;
    switchTo("canvas:a", "m2", 12 * kSecond);
    EXPECT_TRUE(f.video.only("release").empty());
    EXPECT_TRUE(SourceDirectorTestAccess::outgoing(f.d(), "canvas:a").contains("m1"));
}

TEST_F(SourceDirectorPictures, TheEngineSelectionNamesEachContentOnceAndOverlaysAsIdle)
{
    f.d().acquire("claim-o", overlaySpec("o", "ov1"), {out("canvas:a")});
    switchTo("zone:a#l", "m");
    switchTo("zone:a#r", "m");
    switchTo("zone:b#x", "m2");
    EXPECT_EQ(f.video.only("select"),
              (std::vector<std::string>{"select a [m]", "select a [m]", "select b [m2]"}));
    switchTo("canvas:a", "o");
    EXPECT_EQ(f.video.only("select").back(), "select a [idle,m]");

    // Bus and layer outputs pass through without touching the selection.
    const std::size_t selections = f.video.only("select").size();
    switchTo("bus:main", "m1");
    switchTo("layer:a#top", "o");
    f.d().transitionToIdle(out("layer:a#top"), at(0));
    EXPECT_EQ(f.video.only("select").size(), selections);
    EXPECT_EQ(f.videoOutput.calls.back(), "idle layer:a#top");
}

TEST_F(SourceDirectorPictures, AnEnterPositionGoesWithTheNextSelectionOnly)
{
    f.d().setEnterPosition("m", 4 * kSecond);
    switchTo("canvas:a", "m");
    switchTo("canvas:b", "m");
    ASSERT_EQ(f.video.selections.size(), 2u);
    EXPECT_TRUE(f.video.selections[0].cue);
    EXPECT_EQ(f.video.selections[0].cuePositionNs, 4 * kSecond);
    EXPECT_FALSE(f.video.selections[1].cue);
}

TEST_F(SourceDirectorPictures, ThePendingSpanRunsOverThePictureTransition)
{
    const struct
    {
        const char *name;
        qint64 atNs;
        std::optional<qint64> pictureNs;
        std::pair<qint64, qint64> span;
    } cases[] = {
        {"no picture transition ends at its start", 12 * kSecond, std::nullopt, {12 * kSecond, 12 * kSecond}},
        {"a dissolve adds its length", 12 * kSecond, 500 * kMs, {12 * kSecond, 12500 * kMs}},
        {"now starts now", 0, std::nullopt, {10 * kSecond, 10 * kSecond}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ctl::Transition transition = at(c.atNs);
        if (c.pictureNs)
            transition.video = transitions::TransitionSpec{transitions::TransitionSpec::Dissolve, *c.pictureNs};
        f.d().transitionOutput(out("canvas:a"), "m", transition);
        EXPECT_EQ(SourceDirectorTestAccess::pendingSpan(f.d(), "canvas:a"), c.span);
    }
}

TEST_F(SourceDirectorPictures, TheLedgerHearsBackTheContentItSent)
{
    f.videoOutput.confirmAtOnce = true;
    const show::SourceSpec live = liveSpec("live1", "stream:7", {"main"});
    const QString branch = SourceDirector::claimContentOf(live);
    f.d().acquire("c1", live, {out("canvas:a")});

    f.d().transitionOutput(out("canvas:a"), branch.toStdString(), at(12 * kSecond));
    EXPECT_EQ(f.videoOutput.calls.back(), "switch canvas:a stream:7");
    EXPECT_EQ(f.ledger.lines,
              std::vector<std::string>{"switched canvas:a stream:7/audio:main at 12000000000 tag 0"});
    EXPECT_EQ(SourceDirectorTestAccess::shown(f.d(), "canvas:a"), QSet<QString>{"stream:7"});
    EXPECT_EQ(f.video.only("select").back(), "select a [stream:7]");

    // A confirmation of something else is passed on but confirms nothing.
    f.d().outputSwitchedAs(out("canvas:b"), "m", 0, 3);
    EXPECT_EQ(f.ledger.lines.back(), "switched canvas:b m at 0 tag 3");
    EXPECT_TRUE(SourceDirectorTestAccess::shown(f.d(), "canvas:b").isEmpty());
}

TEST(SourceDirectorRetire, ARetireSwitchKeepsTheSelection)
{
    ctl::Transition retire = at(0);
    retire.retire = 1;
    retire.tag = 42;

    DirectorFixture without(Engines{true, true, false, true});
    without.d().transitionToIdle(out("canvas:a"), retire);
    EXPECT_EQ(without.ledger.lines, std::vector<std::string>{"switched canvas:a  at 0 tag 42"});
    EXPECT_TRUE(without.video.calls.empty());
    EXPECT_EQ(without.d().nextPresentNs(out("canvas:a"), 77), 77);
    EXPECT_EQ(without.d().tickPeriodNs(out("canvas:a")), 0);

    DirectorFixture with;
    with.d().transitionToIdle(out("canvas:a"), retire);
    EXPECT_EQ(with.videoOutput.calls, std::vector<std::string>{"idle canvas:a retire"});
    EXPECT_TRUE(with.ledger.lines.empty());
    EXPECT_TRUE(with.video.calls.empty());
    EXPECT_EQ(with.d().nextPresentNs(out("canvas:a"), 77), 82);
    EXPECT_EQ(with.d().tickPeriodNs(out("canvas:a")), 20'000'000);
}

TEST_F(SourceDirectorPictures, AReleasedSourceGoesOnceNoOutputShowsIt)
{
    switchTo("canvas:a", "m1", 11 * kSecond);
    f.d().outputSwitchedAs(out("canvas:a"), "m1", 11 * kSecond, 1);
    f.d().release("claim-m1", {});
    EXPECT_TRUE(f.d().owns("m1")) << "still on screen";
    EXPECT_TRUE(f.d().inUse("m1"));

    f.log.nowNs = 12 * kSecond;
    switchTo("canvas:a", "m2", 12 * kSecond);
    f.d().outputSwitchedAs(out("canvas:a"), "m2", 12 * kSecond, 2);
    EXPECT_TRUE(f.d().owns("m1")) << "its picture is held as outgoing";
    f.d().contentReleased(out("canvas:a"), "m1");
    EXPECT_FALSE(f.d().owns("m1"));
    EXPECT_EQ(f.video.only("release"), (std::vector<std::string>{"release m1", "release m1"}));
    EXPECT_EQ(f.video.only("teardown"), std::vector<std::string>{"teardown m1"});
}

// --- sound ----------------------------------------------------------------------------

class SourceDirectorSound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.started);
        f.log.nowNs = f.bridge().clockService().mediaNowNs();
        f.d().acquire("c1", audioSpec("song", tone()), {out("bus:main")});
        ASSERT_TRUE(f.d().holdsAudio("song"));
        f.video.calls.clear();
    }

    qint64 now() const { return f.log.nowNs; }

    float peakOfLastBlock()
    {
        const std::vector<float> samples = f.harness.capture()->recording()->samples();
        float peak = 0.0f;
        for (std::size_t i = samples.size() >= 512 ? samples.size() - 512 : 0; i < samples.size(); ++i)
            peak = std::max(peak, std::fabs(samples[i]));
        return peak;
    }

    bool soundArrives()
    {
        return f.harness.pumpUntil([&] { return peakOfLastBlock() > 0.1f; });
    }

    // Frames the device renders until a whole block is silent (bounded).
    int framesUntilSilence()
    {
        f.harness.flush();
        for (int block = 0; block < 400; ++block) {
            f.harness.capture()->pump(256);
            if (peakOfLastBlock() < 1e-4f)
                return block * 256;
        }
        return -1;
    }

    DirectorFixture f;
};

TEST_F(SourceDirectorSound, AStartPlaysOnTheFacade)
{
    f.d().startContent("song", at(0));
    EXPECT_EQ(f.bridge().sourceState("song"), ctl::SourceState::Playing);
    EXPECT_EQ(SourceDirectorTestAccess::audioHeld(f.d(), "song"), kOnAir);
    EXPECT_TRUE(soundArrives());
    EXPECT_EQ(f.d().audioEndNs("song", 0, true), now() + *f.bridge().sourceRemainingNs("song", true))
        << "a playing source ends counting from now";
}

TEST_F(SourceDirectorSound, AYieldFadesHoldsAndRetiresWhenItsTimerFires)
{
    f.d().startContent("song", at(0));
    f.d().release("c1", {});
    EXPECT_TRUE(f.d().owns("song")) << "on air";

    f.d().yieldContent("song", at(now() - 200 * kMs, 500), false);
    EXPECT_EQ(f.bridge().sourceState("song"), ctl::SourceState::Stopping);
    EXPECT_EQ(engine::AudioBridgeTestAccess::stopFadeDeadlineMs(f.bridge(), "song"),
              engine::AudioBridgeTestAccess::monotonicNowMs(f.bridge()) + 500);
    const qint64 end = now() + 500 * kMs;
    EXPECT_EQ(f.video.calls, std::vector<std::string>{"hold song until " + std::to_string(end)});
    EXPECT_EQ(SourceDirectorTestAccess::audioHeld(f.d(), "song"), end);
    ASSERT_EQ(f.log.scheduled.size(), 1u);
    EXPECT_EQ(f.log.scheduled.begin()->second.first, end);
    EXPECT_TRUE(f.d().owns("song")) << "held while it fades";

    f.log.fire(f.log.scheduled.begin()->first);
    EXPECT_FALSE(f.d().owns("song"));
    EXPECT_EQ(f.bridge().sourceState("song"), ctl::SourceState::Empty);
}

TEST_F(SourceDirectorSound, AYieldTimerThatOutlivesTheDirectorDoesNothing)
{
    SourceDirector::Hooks hooks = f.log.hooks();
    hooks.cancelScheduled = {};
    f.director = std::make_unique<SourceDirector>(&f.video, &f.bridge(), &f.videoOutput, &f.audioOutput, &f.overlay,
                                                  hooks);
    f.d().acquire("c1", audioSpec("song", tone()), {out("bus:main")});
    f.d().startContent("song", at(0));
    f.d().yieldContent("song", at(0, 500), false);
    ASSERT_EQ(f.log.scheduled.size(), 1u);
    f.director.reset();
    f.log.fire(f.log.scheduled.begin()->first);
    EXPECT_EQ(f.bridge().sourceState("song"), ctl::SourceState::Empty);
}

TEST_F(SourceDirectorSound, AYieldWithoutFadeNowDropsTheHoldAtOnce)
{
    f.d().startContent("song", at(0));
    f.d().yieldContent("song", at(now(), 0), true);
    EXPECT_TRUE(f.log.scheduled.empty());
    EXPECT_EQ(SourceDirectorTestAccess::audioHeld(f.d(), "song"), std::nullopt);
    EXPECT_TRUE(f.video.calls.empty());
    EXPECT_EQ(f.bridge().sourceState("song"), ctl::SourceState::Paused);
}

TEST_F(SourceDirectorSound, AStartDuringAYieldCancelsItsTimer)
{
    f.d().startContent("song", at(0));
    f.d().yieldContent("song", at(0, 500), true);
    ASSERT_EQ(f.log.scheduled.size(), 1u);
    const quint64 timer = f.log.scheduled.begin()->first;
    f.d().startContent("song", at(0));
    EXPECT_EQ(f.log.cancelled, std::vector<quint64>{timer});
    EXPECT_TRUE(f.log.scheduled.empty());
    EXPECT_EQ(SourceDirectorTestAccess::audioHeld(f.d(), "song"), kOnAir);
    EXPECT_EQ(f.bridge().sourceState("song"), ctl::SourceState::Playing);
}

TEST_F(SourceDirectorSound, AYieldFadeOverridesTheTransitionsFade)
{
    f.d().setYieldFade("song", -5);
    EXPECT_EQ(SourceDirectorTestAccess::yieldFade(f.d(), "song"), 0);
    f.d().startContent("song", at(0));
    f.d().yieldContent("song", at(0, 500), false);
    EXPECT_TRUE(f.log.scheduled.empty()) << "faded over 0 ms";
    EXPECT_EQ(f.bridge().sourceState("song"), ctl::SourceState::Ready);

    f.d().setYieldFade("song", std::nullopt);
    EXPECT_EQ(SourceDirectorTestAccess::yieldFade(f.d(), "song"), std::nullopt);
}

TEST_F(SourceDirectorSound, AYieldStillAheadCanOnlyComeEarlier)
{
    f.d().startContent("song", at(0));
    f.d().yieldContent("song", at(now() + 2 * kSecond, 100), false);
    EXPECT_TRUE(SourceDirectorTestAccess::yieldPending(f.d(), "song"));

    f.d().bringYieldForward("song", now() + 3 * kSecond);
    EXPECT_EQ(f.video.only("hold").size(), 1u);
    f.d().bringYieldForward("song", now() + 1 * kSecond);
    EXPECT_EQ(f.video.only("hold"),
              (std::vector<std::string>{"hold song until " + std::to_string(now() + 2100 * kMs),
                                        "hold song until " + std::to_string(now() + 1100 * kMs)}));
    EXPECT_EQ(f.log.cancelled.size(), 1u);
    ASSERT_EQ(f.log.scheduled.size(), 1u);
    EXPECT_EQ(f.log.scheduled.begin()->second.first, now() + 1100 * kMs);
}

TEST_F(SourceDirectorSound, APauseWithoutFadeTakesTheFacadesOwn)
{
    const struct
    {
        const char *name;
        std::optional<int> fadeMs;
        int minFrames;
        int maxFrames;
    } cases[] = {
        {"the facade's 120 ms", std::nullopt, 120 * 48 - 512, 120 * 48 + 512},
        {"an explicit 400 ms", 400, 400 * 48 - 512, 400 * 48 + 512},
        {"no fade", 0, 0, 512},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        f.d().startContent("song", at(0));
        ASSERT_TRUE(soundArrives());
        f.d().pause({"song"}, c.fadeMs);
        EXPECT_EQ(f.bridge().sourceState("song"), ctl::SourceState::Paused);
        const int frames = framesUntilSilence();
        EXPECT_GE(frames, c.minFrames);
        EXPECT_LE(frames, c.maxFrames);
    }
}

TEST_F(SourceDirectorSound, AResumeKeepsAStartThatIsStillAhead)
{
    f.d().startContent("song", at(now() + 2 * kSecond, 300));
    f.d().pause({"song"}, 0);
    f.d().resume({"song"});
    EXPECT_EQ(f.bridge().sourceState("song"), ctl::SourceState::Playing);
    // Half a second later the song has not started.
    for (int block = 0; block < 94; ++block) {
        f.harness.flush();
        f.harness.capture()->pump(256);
    }
    EXPECT_LT(peakOfLastBlock(), 1e-4f);

    // Without a remembered start it plays at once.
    f.d().startContent("song", at(0));
    f.d().pause({"song"}, 0);
    f.d().yieldContent("song", at(0, 0), true); // forgets the start
    f.d().resume({"song"});
    EXPECT_TRUE(soundArrives());
}

TEST_F(SourceDirectorSound, MediaIsPausedAndResumedInTheVideoEngine)
{
    f.d().acquire("c2", mediaSpec("m"), {out("canvas:a")});
    f.d().pause({"song", "m", "nothing"}, 50);
    f.d().resume({"m", "nothing"});
    EXPECT_EQ(f.video.only("pause"), std::vector<std::string>{"pause [m]"});
    EXPECT_EQ(f.video.only("resume"), std::vector<std::string>{"resume [m]"});
    EXPECT_EQ(f.bridge().sourceState("song"), ctl::SourceState::Ready) << "a source that never played stays";
}

TEST_F(SourceDirectorSound, RoutingAndQueries)
{
    EXPECT_TRUE(f.d().routeAudio("song", {"aux"}));
    EXPECT_EQ(SourceDirectorTestAccess::source(f.d(), "song")->spec.audioBusIds, QList<QString>{"aux"});
    EXPECT_FALSE(f.d().routeAudio("song", {"nope"}));
    EXPECT_EQ(SourceDirectorTestAccess::source(f.d(), "song")->spec.audioBusIds, QList<QString>{"aux"});
    EXPECT_FALSE(f.d().routeAudio("unknown", {"main"}));

    const auto remaining = f.bridge().sourceRemainingNs("song", true);
    ASSERT_TRUE(remaining);
    EXPECT_EQ(f.d().audioEndNs("song", 5 * kSecond, true), 5 * kSecond + *remaining) << "not playing: from the time";
    EXPECT_EQ(f.d().audioEndNs("unknown", 5 * kSecond, true), std::nullopt);
    EXPECT_EQ(f.d().audioPositionNs("unknown"), std::nullopt);
    EXPECT_EQ(f.d().audioLoopIteration("unknown"), 0);
    EXPECT_EQ(f.d().audioPlayedSinceNs("unknown", 0, 0), 0);

    EXPECT_TRUE(f.d().knowsBus("main"));
    EXPECT_FALSE(f.d().knowsBus("x"));
    DirectorFixture without(Engines{true, false, true, true});
    EXPECT_TRUE(without.d().knowsBus("x"));
}

} // namespace
