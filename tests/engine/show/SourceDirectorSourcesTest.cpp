#include "tests/engine/show/DirectorTestSupport.h"

#include "engine/rt/SpscRing.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace directortest;
using show::SourceDirector;
using show::SourceDirectorTestAccess;

constexpr qint64 kMs = 1'000'000;
constexpr qint64 kSecond = 1000 * kMs;

QString tone(std::int64_t durationMs = 3000)
{
    return QString::fromStdString(facadetest::toneFile(durationMs));
}

std::size_t count(const std::vector<std::string> &lines, const std::string &prefix)
{
    return only(lines, prefix).size();
}

TEST(SourceDirectorKeys, ContentsOfSpecsAndBranches)
{
    EXPECT_EQ(SourceDirector::liveAudioIdOf("stream:7", {"b", "a", "b"}), "stream:7/audio:a+b");
    EXPECT_EQ(SourceDirector::liveAudioIdOf("stream:7", {}), "stream:7/audio:");
    EXPECT_EQ(SourceDirector::liveAudioIdOf("s", {"B", "a"}), "s/audio:B+a"); // case-sensitive order

    const struct
    {
        const char *name;
        show::SourceSpec spec;
        const char *content;
        const char *claimContent;
    } cases[] = {
        {"live input with buses", liveSpec("c", "stream:7", {"b", "a", "b"}), "stream:7", "stream:7/audio:a+b"},
        {"live input without buses", liveSpec("c", "stream:7", {}), "stream:7", "stream:7"},
        {"live input without its id", liveSpec("c", "", {"a"}), "c", "c/audio:a"},
        {"media", mediaSpec("m", {"a"}, {"main"}), "m", "m"},
        {"audio", audioSpec("s", "/x.wav"), "s", "s"},
        {"blank", [] {
             show::SourceSpec spec;
             spec.id = "b";
             spec.kind = show::SourceSpec::Blank;
             return spec;
         }(),
         "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SourceDirector::contentOf(c.spec), QString::fromUtf8(c.content));
        EXPECT_EQ(SourceDirector::claimContentOf(c.spec), QString::fromUtf8(c.claimContent));
    }
}

TEST(SourceDirectorAudio, ClaimsShareOneLoadAndTheLastReleaseUnloadsIt)
{
    DirectorFixture f;
    ASSERT_TRUE(f.started);
    const show::SourceSpec spec = audioSpec("song", tone());
    f.d().acquire("c1", spec, {out("bus:main")});
    f.d().acquire("c2", spec, {out("bus:main")});
    EXPECT_EQ(count(f.harness.log->lines, "state song Empty->"), 1u);
    EXPECT_TRUE(f.d().ready(spec));
    EXPECT_TRUE(f.d().holdsAudio("song"));

    f.d().release("c1", {});
    EXPECT_NE(f.bridge().sourceState("song"), ctl::SourceState::Empty);
    // A release that keeps the content leaves it alone.
    f.d().release("c2", "song");
    EXPECT_TRUE(f.d().owns("song"));

    f.d().release("c2", {});
    EXPECT_FALSE(f.d().owns("song"));
    EXPECT_EQ(f.bridge().sourceState("song"), ctl::SourceState::Empty);
    EXPECT_EQ(f.bridge().handleFor("song"), 0u);
    EXPECT_FALSE(f.d().holdsAudio("song"));
    EXPECT_TRUE(f.log.only("failed").empty());
}

TEST(SourceDirectorAudio, AppliesOnlyTheSettingsASpecCarries)
{
    DirectorFixture f;
    ASSERT_TRUE(f.started);

    // A known duration and a tempo: the time left is the duration at tempo.
    show::SourceSpec timed = audioSpec("timed", tone());
    timed.knownDurationNs = 2 * kSecond;
    timed.tempoPercent = 200;
    f.d().acquire("c1", timed, {});
    f.harness.flush(); // the engine takes settings on its control thread
    EXPECT_EQ(f.harness.engine().durationNs(f.bridge().handleFor("timed")), 2 * kSecond);
    EXPECT_EQ(f.d().audioEndNs("timed", 10 * kSecond, true), 11 * kSecond);

    // Markers reach the facade.
    show::SourceSpec marked = audioSpec("marked", tone());
    marked.cues = {{0, kSecond / 2}, {1, 2 * kSecond}};
    f.d().acquire("c2", marked, {});
    f.harness.flush();
    EXPECT_EQ(engine::AudioBridgeTestAccess::cues(f.bridge(), "marked").size(), 2u);
    EXPECT_EQ(f.d().audioEndNs("marked", 0, true), 3 * kSecond / 2);

    // Without markers the facade's own whole-clip loop stays as loaded.
    show::SourceSpec looped = audioSpec("looped", tone());
    looped.playback.loopCount = 3;
    f.d().acquire("c3", looped, {});
    ASSERT_TRUE(f.bridge().loadSource("reference", tone(), {"main"}, 0.0, looped.playback));
    f.harness.flush();
    const auto reference = f.bridge().sourceRemainingNs("reference", false);
    ASSERT_TRUE(reference);
    EXPECT_GT(*reference, 2 * f.harness.engine().durationNs(f.bridge().handleFor("reference")));
    EXPECT_EQ(f.bridge().sourceRemainingNs("looped", false), reference);
}

TEST(SourceDirectorFailures, ReportTheReasonAndLeaveNoSource)
{
    const struct
    {
        const char *name;
        Engines engines;
        show::SourceSpec spec;
        std::string failure;
    } cases[] = {
        {"audio without a facade", {true, false, true, true}, audioSpec("s", "/x/a.wav"),
         "failed s: could not load audio /x/a.wav"},
        {"audio on an unknown bus", {}, audioSpec("s", "/x/a.wav", {"x"}),
         "failed s: no bus of [x] exists; the bridge has [main,aux]; audio /x/a.wav not loaded"},
        {"audio on no bus", {}, audioSpec("s", "/x/a.wav", {}),
         "failed s: no bus of [] exists; the bridge has [main,aux]; audio /x/a.wav not loaded"},
        {"audio file that cannot be read", {}, audioSpec("s", "/nonexistent/a.wav", {"x", "aux"}),
         "failed s: could not load audio /nonexistent/a.wav"},
        {"overlay without an overlay source", {true, true, true, false}, overlaySpec("o", "ov1"),
         "failed o: no overlay source"},
        {"media without a video engine", {false, true, true, true}, mediaSpec("m", {"a", "b"}),
         "failed m: no registered canvas for a,b"},
        {"media on unknown canvases", {}, mediaSpec("m", {"x", "y"}), "failed m: no registered canvas for x,y"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DirectorFixture f(c.engines);
        ASSERT_TRUE(f.started);
        f.d().acquire("c1", c.spec, {out("canvas:a")});
        EXPECT_EQ(f.log.only("failed"), std::vector<std::string>{c.failure});
        EXPECT_FALSE(f.d().owns(SourceDirector::contentOf(c.spec)));
        EXPECT_FALSE(f.d().ready(c.spec));
    }
}

TEST(SourceDirectorMedia, OpensOnceAndTracksReadinessAndCues)
{
    DirectorFixture f;
    ASSERT_TRUE(f.started);
    const show::SourceSpec spec = mediaSpec("m", {"a", "z"}, {"main"});
    f.d().acquire("c1", spec, {out("canvas:a")});
    f.d().acquire("c2", spec, {out("canvas:a")});
    EXPECT_EQ(f.video.only("prepare"), std::vector<std::string>{"prepare m /media/m.mp4 [a,z] buses [main] audio m"});
    EXPECT_FALSE(f.bridge().externalSourceRings("m").isEmpty()) << "the video's sound has its rings";
    EXPECT_FALSE(f.d().ready(spec));

    emit f.video.sourceReady("m");
    EXPECT_TRUE(f.d().ready(spec));
    EXPECT_EQ(f.log.only("ready"), std::vector<std::string>{"ready m"});

    // A refused cue leaves the source ready and refuses later cues without
    // asking the engine, until the cue state is cleared.
    EXPECT_TRUE(f.d().cue("m", 5 * kSecond));
    EXPECT_FALSE(f.d().ready(spec));
    EXPECT_EQ(f.d().cuedPosition("m"), 5 * kSecond);
    emit f.video.sourceCueFailed("m");
    EXPECT_TRUE(f.d().ready(spec));
    EXPECT_EQ(f.d().cuedPosition("m"), std::nullopt);
    EXPECT_EQ(f.log.only("ready").size(), 2u);
    EXPECT_FALSE(f.d().cue("m", 6 * kSecond));
    EXPECT_EQ(f.video.only("cue").size(), 1u);
    f.d().clearCue("m");
    EXPECT_TRUE(f.d().cue("m", 6 * kSecond));
    EXPECT_EQ(f.video.only("cue").size(), 2u);

    // The engine refusing a cue leaves everything as it was.
    emit f.video.sourceReady("m");
    f.video.acceptCue = false;
    EXPECT_FALSE(f.d().cue("m", 7 * kSecond));
    EXPECT_TRUE(f.d().ready(spec));

    f.d().release("c1", {});
    f.d().release("c2", {});
    EXPECT_EQ(f.video.only("release"), std::vector<std::string>{"release m"});
    EXPECT_EQ(f.video.only("teardown"), std::vector<std::string>{"teardown m"});
    EXPECT_TRUE(f.bridge().externalSourceRings("m").isEmpty());
}

TEST(SourceDirectorMedia, AFailedOpenRetiresTheSource)
{
    DirectorFixture f;
    f.d().acquire("c1", mediaSpec("m"), {out("canvas:a")});
    emit f.video.sourceOpened("m", true, {});
    emit f.video.sourceOpened("m", false, "cannot decode");
    EXPECT_EQ(f.log.only("failed"), std::vector<std::string>{"failed m: cannot decode"});
    EXPECT_FALSE(f.d().owns("m"));
    emit f.video.sourceOpened("m", false, "again");
    EXPECT_EQ(f.log.only("failed").size(), 1u) << "nothing for a key that is not a source";
}

class SourceDirectorLive : public ::testing::Test
{
protected:
    static constexpr const char *kBranch = "stream:7/audio:aux+main";

    void SetUp() override { ASSERT_TRUE(f.started); }

    std::uint64_t expectedRingFrames()
    {
        const std::int64_t frames = f.bridge().externalSourceSampleRate(kBranch); // one second
        std::uint64_t capacity = 1;
        while (capacity < static_cast<std::uint64_t>(frames))
            capacity <<= 1;
        return capacity;
    }

    DirectorFixture f;
};

TEST_F(SourceDirectorLive, AnInputWithBusesGetsOneAttachedBranch)
{
    const show::SourceSpec spec = liveSpec("live1", "stream:7", {"aux", "main", "aux"}, -3.0);
    EXPECT_EQ(SourceDirector::claimContentOf(spec), kBranch);
    f.d().acquire("c1", spec, {out("canvas:a"), out("bus:main")});
    EXPECT_TRUE(f.d().ready(spec));

    const QList<rt::SpscRing *> rings = f.bridge().externalSourceRings(kBranch);
    ASSERT_FALSE(rings.isEmpty());
    for (const rt::SpscRing *ring : rings)
        EXPECT_EQ(ring->capacity, expectedRingFrames()) << "a second of audio";
    EXPECT_EQ(f.video.only("attach"), std::vector<std::string>{std::string("attach stream:7 ") + kBranch});
    EXPECT_TRUE(f.d().owns(kBranch));
    EXPECT_EQ(f.d().engineContentOf(kBranch), "stream:7");

    // Another claim at another trim shares the branch at the first trim.
    DefaultWarnings warnings;
    f.d().acquire("c2", liveSpec("live2", "stream:7", {"main", "aux"}, 0.0), {out("bus:main")});
    EXPECT_EQ(warnings.lines(),
              std::vector<std::string>{std::string("show: c2 shares ") + kBranch + " at its first claim's trim"});
    const SourceDirector::Branch *branch = SourceDirectorTestAccess::branch(f.d(), kBranch);
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(branch->trimDb, -3.0);
    EXPECT_EQ(branch->claimSources.value("c2"), "live2");
    EXPECT_EQ(f.video.only("attach").size(), 1u);

    // The branch lives while a claim uses it.
    f.d().release("c1", {});
    EXPECT_TRUE(f.d().owns(kBranch));
    f.d().release("c2", {});
    EXPECT_FALSE(f.d().owns(kBranch));
    EXPECT_EQ(f.video.only("detach"), std::vector<std::string>{std::string("detach stream:7 ") + kBranch});
    EXPECT_TRUE(f.bridge().externalSourceRings(kBranch).isEmpty());
}

TEST_F(SourceDirectorLive, AnInputWithoutBusesHasNoBranch)
{
    const show::SourceSpec spec = liveSpec("live1", "stream:7", {});
    f.d().acquire("c1", spec, {out("canvas:a")});
    EXPECT_TRUE(f.d().ready(spec));
    EXPECT_TRUE(f.video.only("attach").empty());
    EXPECT_TRUE(f.d().owns("stream:7"));
}

TEST_F(SourceDirectorLive, ARefusedAttachLeavesNoBranch)
{
    f.video.acceptAttach = false;
    DefaultWarnings warnings;
    f.d().acquire("c1", liveSpec("live1", "stream:7", {"main", "aux"}), {out("canvas:a")});
    EXPECT_EQ(warnings.lines(), std::vector<std::string>{"show: could not attach the audio of stream:7"});
    EXPECT_EQ(f.log.only("audio failed"),
              std::vector<std::string>{"audio failed [c1=live1]: could not attach the audio of stream:7"});
    EXPECT_FALSE(f.d().owns(kBranch));
    EXPECT_TRUE(f.bridge().externalSourceRings(kBranch).isEmpty()) << "registered, then unregistered";
    EXPECT_TRUE(f.d().owns("stream:7")) << "the picture still plays";
}

TEST_F(SourceDirectorLive, ARegistrationTheFacadeRefusesLeavesNoBranch)
{
    f.d().acquire("c1", liveSpec("live1", "stream:7", {"nope"}), {out("canvas:a")});
    EXPECT_EQ(f.log.only("audio failed"),
              std::vector<std::string>{"audio failed [c1=live1]: could not register the audio of stream:7"});
    EXPECT_TRUE(f.video.only("attach").empty());
    EXPECT_FALSE(f.d().owns("stream:7/audio:nope"));
}

TEST_F(SourceDirectorLive, AnInputThatComesBackIsAttachedAgain)
{
    f.d().acquire("c1", liveSpec("live1", "stream:7", {"main", "aux"}), {out("canvas:a")});
    f.d().acquire("c2", liveSpec("live2", "stream:7", {"main", "aux"}), {out("canvas:b")});
    emit f.video.liveInputRemoved("stream:7");
    EXPECT_FALSE(SourceDirectorTestAccess::branch(f.d(), kBranch)->attached);
    emit f.video.liveInputAdded("stream:7");
    EXPECT_TRUE(SourceDirectorTestAccess::branch(f.d(), kBranch)->attached);
    EXPECT_EQ(f.video.only("attach").size(), 2u);

    // Each refusal is reported once, for every claim the branch serves; the
    // branch stays, detached.
    emit f.video.liveInputRemoved("stream:7");
    f.video.acceptAttach = false;
    emit f.video.liveInputAdded("stream:7");
    emit f.video.liveInputAdded("stream:7");
    EXPECT_EQ(f.log.only("audio failed"),
              std::vector<std::string>(2, "audio failed [c1=live1,c2=live2]: could not attach the audio of stream:7"));
    ASSERT_NE(SourceDirectorTestAccess::branch(f.d(), kBranch), nullptr);
    EXPECT_FALSE(SourceDirectorTestAccess::branch(f.d(), kBranch)->attached);

    // An attached branch is left alone.
    f.video.acceptAttach = true;
    emit f.video.liveInputAdded("stream:7");
    emit f.video.liveInputAdded("stream:7");
    EXPECT_EQ(f.video.only("attach").size(), 5u);
}

TEST(SourceDirectorOverlay, OpensForNewOutputsAndIsReadyWhenEveryOpenIsAcknowledged)
{
    DirectorFixture f;
    const show::SourceSpec spec = overlaySpec("o", "ov1");
    f.d().acquire("c1", spec, {});
    f.d().acquire("c2", spec, {out("canvas:a"), out("bus:main")});
    f.d().acquire("c3", spec, {out("canvas:a")});
    f.d().acquire("c4", spec, {out("canvas:a"), out("layer:b#top")});
    EXPECT_EQ(f.overlay.calls, (std::vector<std::string>{"open o ov1 []", "open o ov1 [canvas:a]",
                                                          "open o ov1 [canvas:a,layer:b#top]"}));
    EXPECT_TRUE(f.d().isOverlay("o"));

    for (int i = 0; i < 2; ++i)
        f.overlay.ready("o");
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(f.d().ready(spec));
    f.overlay.ready("o");
    f.overlay.ready("o");
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(f.d().ready(spec));
    EXPECT_EQ(f.log.only("ready"), std::vector<std::string>{"ready o"});

    // A failure arrives the same way and retires the source.
    f.overlay.failed("o", "font missing");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(f.log.only("failed"), std::vector<std::string>{"failed o: font missing"});
    EXPECT_EQ(f.overlay.calls.back(), "close o");
    EXPECT_FALSE(f.d().isOverlay("o"));
}

TEST(SourceDirectorOverlay, CallbacksFromTheSourceThreadStopWithTheDirector)
{
    DirectorFixture f;
    f.d().acquire("c1", overlaySpec("o", "ov1"), {out("canvas:a")});
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::thread source([&] {
        while (!stop.load()) {
            f.overlay.ready("o");
            f.overlay.failed("o", "late");
            calls.fetch_add(1);
        }
    });
    while (calls.load() < 100)
        std::this_thread::yield();
    f.director.reset();
    const int afterDestruction = calls.load();
    while (calls.load() < afterDestruction + 100)
        std::this_thread::yield();
    stop.store(true);
    source.join();

    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(f.log.only("failed").empty()) << "queued work went with the director";
    EXPECT_FALSE(f.overlay.listener().ready) << "the source was given an empty listener";
    EXPECT_EQ(f.overlay.calls.back(), "close o");
}

} // namespace
