// File sources: preparing, opening, cueing and starting them, and the
// faults and ends the poll reports.
#include "tests/engine/video/VideoEngineTestSupport.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace videoenginetest;
using engine::CueMarker;
using engine::SourcePlayback;

class VideoEngineSources : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Media::get().error, "");
        qputenv("ENGINE_IDLE_VIDEO_URI", QUrl::fromLocalFile(QString::fromStdString(Media::get().idle)).toEncoded());
    }
    void TearDown() override { qunsetenv("ENGINE_IDLE_VIDEO_URI"); }

    SourcePlayback passes(int count)
    {
        SourcePlayback playback;
        playback.loopCount = count;
        return playback;
    }
};

TEST_F(VideoEngineSources, PreparationsRefusedOrFailed)
{
    Rig rig;
    EXPECT_TRUE(rig.prepare("x", Media::get().clip10, {"a"}).isEmpty()) << "no canvas is known yet";
    EXPECT_TRUE(rig.log->lines.empty());
    rig.addCanvas("a");
    rig.sinks.calls.clear();

    struct Case
    {
        std::string location;
        std::vector<std::string> lines;
    };
    const std::vector<Case> refused = {
        {"/no/such/clip.mp4",
         {"fault a: failed to open video source: no such file: /no/such/clip.mp4",
          "opened x failed: no such file: /no/such/clip.mp4"}},
        // A drive letter is no URL scheme: the path is checked.
        {"c:x", {"fault a: failed to open video source: no such file: c:x", "opened x failed: no such file: c:x"}},
    };
    for (const Case &c : refused) {
        rig.log->clear();
        EXPECT_TRUE(rig.prepare("x", c.location, {"a", "nowhere"}).isEmpty());
        EXPECT_EQ(rig.log->lines, c.lines) << c.location;
        EXPECT_EQ(rig.entry("x"), nullptr);
    }
    EXPECT_TRUE(rig.sinks.calls.empty()) << "nothing refused reaches a canvas";

    // An address with a scheme is not looked for on disk: the open gets it
    // and fails, which ends the play and takes it off its canvas again.
    rig.log->clear();
    EXPECT_EQ(rig.prepare("x", "nosuch://host:1", {"a", "nowhere"}), (QList<QString>{"a"}));
    rig.engine->setCanvasCurrentSource("a", "x", {});
    ASSERT_TRUE(rig.waitFor([&] { return rig.log->has("ended x"); }));
    const std::vector<std::string> lines = rig.log->lines;
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "started x 0");
    EXPECT_EQ(lines[1], "state a Content");
    EXPECT_EQ(lines[2], "state a Idle");
    EXPECT_EQ(lines[3].rfind("fault a: failed to open video source: ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[3].find("no such file"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4].rfind("opened x failed: ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], "ended x");
    EXPECT_EQ(rig.sinks.calls, (std::vector<std::string>{"attach a x fit 0 rate 0", "release a x"}));
    EXPECT_EQ(rig.engine->currentSource("a"), "idle");
    EXPECT_EQ(rig.entry("x"), nullptr);
}

TEST_F(VideoEngineSources, PlaybackStartsAtTheCueInUnlessTheCueOutComesFirst)
{
    Rig rig;
    rig.addCanvas("a");
    struct Case
    {
        QList<CueMarker> cues;
        std::int64_t startNs;
    };
    const std::vector<Case> cases = {
        {{{0, 4 * kSecond}, {1, 10 * kSecond}}, 4 * kSecond},
        {{{0, 4 * kSecond}, {1, 3 * kSecond}}, 0},
        {{{0, -kSecond}}, 0},
        {{{0, 1 * kSecond}, {0, 2 * kSecond}, {4, 5 * kSecond}}, 2 * kSecond},
    };
    for (const Case &c : cases) {
        rig.log->clear();
        ASSERT_EQ(rig.prepare("x", Media::get().clip10, {"a"}, {}, c.cues), (QList<QString>{"a"}));
        // Preparing the id again ends the first play before the new one.
        const std::vector<std::string> started = rig.log->only("started");
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0], "started x " + std::to_string(c.startNs));
    }
    EXPECT_EQ(rig.log->lines.front(), "ended x");
    EXPECT_TRUE(rig.waitFor([&] { return rig.log->has("ready x"); }));
}

TEST_F(VideoEngineSources, CuesLandInTheirPassAndTheEndFollows)
{
    struct Case
    {
        std::string what;
        int passes;
        std::int64_t cueNs;
        int firstPicture; // -1: the white flash
        std::int64_t endAfterStartNs; // -1: no end known
        QList<CueMarker> cues;
    };
    const std::vector<Case> cases = {
        {"third pass of three", 3, 25 * kSecond, 125, 5 * kSecond, {}},
        {"beyond the last pass", 3, 35 * kSecond, 249, 40 * kMs, {}},
        {"endless", -1, 25 * kSecond, 125, -1, {}},
        {"first of two passes", 2, 2 * kSecond, -1, 18 * kSecond, {}},
        // Before the cue-in the position stays, in the first pass: no
        // wrapping to late in it.
        {"before the cue-in of two 6 s passes", 2, 1 * kSecond, 25, 12 * kSecond, {{0, 4 * kSecond}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.addCanvas("a");
        rig.prepare("x", Media::get().clip10, {"a"}, passes(c.passes), c.cues);
        ASSERT_TRUE(rig.waitFor([&] { return rig.log->has("ready x"); }));
        ASSERT_TRUE(rig.engine->cueSource("x", c.cueNs));
        ASSERT_TRUE(rig.waitFor([&] { return rig.log->only("ready x").size() == 2; }));
        engine::SelectionOptions options;
        options.startAtNs = rig.now() + 200 * kMs;
        rig.engine->setCanvasCurrentSource("a", "x", options);
        ASSERT_TRUE(rig.playUntil([&] { return !rig.sinks.shown("a", "x").empty(); }));
        const auto &first = rig.sinks.shown("a", "x").front();
        EXPECT_EQ(first.frameNumber, c.firstPicture);
        EXPECT_EQ(first.dueNs, options.startAtNs);
        rig.play(100);
        if (c.endAfterStartNs < 0)
            EXPECT_TRUE(rig.log->endKnown["x"].empty());
        else
            EXPECT_EQ(rig.log->endKnown["x"], (std::vector<std::int64_t>{options.startAtNs + c.endAfterStartNs}));
    }
}

TEST_F(VideoEngineSources, AStartWithoutATimeComesAtLeast100msAfterTheFirstPicture)
{
    Rig rig;
    rig.addCanvas("a");
    const std::int64_t selectedAt = rig.now();
    rig.prepare("x", Media::get().clip10, {"a"});
    rig.engine->setCanvasCurrentSource("a", "x", {});
    // The clock moves on before the engine hears of the first picture.
    rig.clock.advanceMs(500);
    ASSERT_TRUE(rig.waitFor([&] { return rig.log->has("ready x"); }));
    ASSERT_TRUE(rig.playUntil([&] { return !rig.sinks.shown("a", "x").empty(); }));
    EXPECT_EQ(rig.sinks.shown("a", "x").front().dueNs, selectedAt + 600 * kMs);
    EXPECT_EQ(rig.sinks.shown("a", "x").front().frameNumber, 0);
    EXPECT_EQ(rig.log->endKnown["x"], (std::vector<std::int64_t>{selectedAt + 600 * kMs + 10 * kSecond}));
}

TEST_F(VideoEngineSources, AnEndedSourceHeldAtItsEndIsCuedAndPlaysAgain)
{
    Rig rig;
    rig.addCanvas("a");
    SourcePlayback held;
    held.holdAtEnd = true;
    rig.prepare("x", Media::get().clip1, {"a"}, held);
    ASSERT_TRUE(rig.waitFor([&] { return rig.log->has("ready x"); }));
    rig.engine->setCanvasCurrentSource("a", "x", {});
    rig.play(200);
    EXPECT_FALSE(rig.engine->cueSource("x", 0)) << "it is playing";
    EXPECT_FALSE(rig.engine->cueSource("y", 0));
    ASSERT_TRUE(rig.playUntil([&] { return rig.log->has("ended x"); }));
    EXPECT_EQ(rig.log->only("picture ending x").size(), 1u);
    ASSERT_NE(rig.entry("x"), nullptr) << "kept at its end";

    rig.engine->setCanvasCurrentSource("a", "idle", {});
    ASSERT_TRUE(rig.engine->cueSource("x", 0));
    ASSERT_TRUE(rig.waitFor([&] { return rig.log->only("ready x").size() == 2; }));
    const std::size_t before = rig.sinks.shown("a", "x").size();
    rig.engine->setCanvasCurrentSource("a", "x", {});
    ASSERT_TRUE(rig.playUntil([&] { return rig.sinks.shown("a", "x").size() > before + 10; }));
    EXPECT_EQ(rig.sinks.shown("a", "x")[before].frameNumber, 0);
    ASSERT_TRUE(rig.playUntil([&] { return rig.log->only("ended x").size() == 2; }));

    rig.engine->teardownSource("x");
    EXPECT_EQ(rig.log->only("ended x").size(), 2u) << "its end was told already";
    EXPECT_EQ(rig.entry("x"), nullptr);
}

TEST_F(VideoEngineSources, DecodingFaults)
{
    // A cue that never produced a picture fails with the source.
    {
        Rig rig;
        rig.addCanvas("a");
        rig.prepare("x", Media::get().broken, {"a"});
        ASSERT_TRUE(rig.engine->cueSource("x", 0));
        ASSERT_TRUE(rig.waitFor([&] { return rig.log->has("cue failed x"); }));
        const std::vector<std::string> faults = rig.log->only("fault");
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].rfind("fault a: source x: ", 0), 0u) << faults[0];
        EXPECT_FALSE(rig.log->has("ended x")) << "it never played";
        EXPECT_FALSE(rig.engine->cueSource("y", 0));
        // Cueing a failed source only says so.
        rig.log->clear();
        ASSERT_TRUE(rig.engine->cueSource("x", 0));
        ASSERT_TRUE(rig.waitFor([&] { return rig.log->has("cue failed x"); }));
        EXPECT_EQ(rig.log->lines, (std::vector<std::string>{"cue failed x"}));
    }
    // A source that fails while it plays: its fault, and its play ends, once.
    {
        Rig rig;
        rig.addCanvas("a");
        rig.prepare("x", Media::get().breaksLater, {"a"});
        ASSERT_TRUE(rig.waitFor([&] { return rig.log->has("ready x"); }));
        rig.engine->setCanvasCurrentSource("a", "x", {});
        ASSERT_TRUE(rig.playUntil([&] { return !rig.log->only("fault").empty(); }));
        rig.play(500);
        const std::vector<std::string> after = rig.log->only("fault");
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].rfind("fault a: source x: ", 0), 0u);
        EXPECT_FALSE(rig.log->has("cue failed x")) << "its cue was ready";
        EXPECT_EQ(rig.log->only("ended x").size(), 1u);
        ASSERT_NE(rig.entry("x"), nullptr) << "kept until it is torn down";
        rig.engine->teardownSource("x");
        EXPECT_EQ(rig.log->only("ended x").size(), 1u);
    }
}

TEST_F(VideoEngineSources, TheEndComesWhenTheLastPictureIsOverOrAtOnceWithoutAClock)
{
    for (const bool withClock : {true, false}) {
        SCOPED_TRACE(withClock ? "with a clock" : "without a clock");
        Rig rig(withClock);
        // Without a clock the engine starts sources near time 0: the
        // renderers' clock, 5 s on, has every picture due at once.
        rig.clock.advanceMs(5000);
        rig.addCanvas("a");
        rig.prepare("x", Media::get().clip1, {"a"});
        ASSERT_TRUE(rig.waitFor([&] { return rig.log->has("ready x"); }));
        const std::int64_t startedAt = rig.now();
        rig.engine->setCanvasCurrentSource("a", "x", {});
        if (withClock) {
            ASSERT_TRUE(rig.playUntil([&] { return rig.log->has("ended x"); }));
            EXPECT_GE(rig.now(), startedAt + 100 * kMs + kSecond) << "not before its last picture is over";
        } else {
            ASSERT_TRUE(rig.waitFor([&] { return rig.log->has("ended x"); })) << "at a poll once decoded";
        }
        EXPECT_EQ(rig.log->only("picture ending x").size(), 1u);
        EXPECT_EQ(rig.entry("x"), nullptr) << "torn down at its end";
        EXPECT_EQ(rig.engine->currentSource("a"), "idle");
    }
}

// A source whose claim left as it played out can be taken down before the
// poll saw its end. Asked first, the engine tells that end, before the
// canvases give its content back, and tears it down as the poll would.
TEST_F(VideoEngineSources, AnEndNotYetPolledIsToldOnRequestOnlyOnceTheLastPictureIsOver)
{
    Rig rig;
    rig.addCanvas("a");
    rig.prepare("x", Media::get().clip1, {"a"});
    ASSERT_TRUE(rig.waitFor([&] { return rig.log->has("ready x"); }));
    engine::VideoEngineTestAccess::stopPolling(*rig.engine);
    rig.engine->setCanvasCurrentSource("a", "x", {});
    std::vector<std::string> releasedBeforeTheEnd;
    QObject::connect(rig.engine.get(), &engine::VideoEngine::sourcePlaybackEnded, rig.engine.get(),
                     [&](const QString &) { releasedBeforeTheEnd = rig.sinks.calls; });

    rig.play(500);
    EXPECT_FALSE(rig.engine->reportEndIfPlayedOut("x")) << "still playing";
    EXPECT_FALSE(rig.engine->reportEndIfPlayedOut("y"));
    const auto over = [&] {
        const engine::SourceEntry *entry = rig.entry("x");
        return entry && entry->source && entry->source->done() && rig.now() >= entry->source->pictureEndsAtNs();
    };
    ASSERT_TRUE(rig.playUntil(over));
    EXPECT_FALSE(rig.log->has("ended x")) << "no poll ran";

    EXPECT_TRUE(rig.engine->reportEndIfPlayedOut("x"));
    EXPECT_EQ(rig.log->only("ended x").size(), 1u);
    EXPECT_EQ(rig.log->only("picture ending x").size(), 1u);
    EXPECT_EQ(std::count(releasedBeforeTheEnd.cbegin(), releasedBeforeTheEnd.cend(), "release a x"), 0)
        << "the end is told while the canvas still has the content";
    EXPECT_EQ(std::count(rig.sinks.calls.cbegin(), rig.sinks.calls.cend(), "release a x"), 1);
    EXPECT_EQ(rig.entry("x"), nullptr) << "torn down at its end";

    EXPECT_FALSE(rig.engine->reportEndIfPlayedOut("x"));
    engine::VideoEngineTestAccess::poll(*rig.engine);
    EXPECT_EQ(rig.log->only("ended x").size(), 1u) << "told once";
}

} // namespace
