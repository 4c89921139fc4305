// What a change of selection does to the sources involved: pauses, resumes,
// holds and their release, paused starts.
#include "tests/engine/video/VideoEngineTestSupport.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace videoenginetest;
using engine::VideoEngineTestAccess;

class VideoEngineSelection : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Media::get().error, "");
        qputenv("ENGINE_IDLE_VIDEO_URI", QUrl::fromLocalFile(QString::fromStdString(Media::get().idle)).toEncoded());
        rig = std::make_unique<Rig>();
        rig->addCanvas("a");
        rig->prepare("x", Media::get().clip10, {"a"});
        ASSERT_TRUE(rig->waitFor([&] { return rig->log->has("ready x"); }));
    }
    void TearDown() override
    {
        rig.reset();
        qunsetenv("ENGINE_IDLE_VIDEO_URI");
    }

    engine::VideoEngine &engine() { return *rig->engine; }
    const engine::SourceEntry &x() { return *rig->entry("x"); }

    std::unique_ptr<Rig> rig;
};

TEST_F(VideoEngineSelection, ADeselectedSourcePausesAtOnceAndItsEndMovesByThePause)
{
    engine::SelectionOptions options;
    options.startAtNs = rig->now() + 200 * kMs;
    engine().setCanvasCurrentSource("a", "x", options);
    rig->play(1000);
    ASSERT_EQ(rig->log->endKnown["x"], (std::vector<std::int64_t>{options.startAtNs + 10 * kSecond}));

    engine().setCanvasCurrentSource("a", "idle", {});
    EXPECT_TRUE(x().standby);
    EXPECT_TRUE(x().paused);
    const std::size_t shownWhenLeft = rig->sinks.shown("a", "x").size();
    rig->play(2000);
    EXPECT_LE(rig->sinks.shown("a", "x").size(), shownWhenLeft + 8) << "what its queue held, no more";

    // A start time already past: it resumes now, 2 s later than it left.
    engine::SelectionOptions past;
    past.startAtNs = rig->now() - kSecond;
    engine().setCanvasCurrentSource("a", "x", past);
    EXPECT_FALSE(x().standby);
    EXPECT_FALSE(x().paused);
    ASSERT_TRUE(rig->playUntil([&] { return rig->log->endKnown["x"].size() == 2; }));
    EXPECT_EQ(rig->log->endKnown["x"][1], options.startAtNs + 12 * kSecond);
}

TEST_F(VideoEngineSelection, AHeldSourceWaitsForItsSoundBeforeItPauses)
{
    engine().setCanvasCurrentSource("a", "x", {});
    rig->play(500);
    engine::SelectionOptions hold;
    hold.holdOutgoing = true;
    engine().holdAudioUntil("x", rig->now() + 2 * kSecond);
    engine().setCanvasCurrentSource("a", "idle", hold);
    EXPECT_TRUE(x().held);
    EXPECT_FALSE(x().paused) << "held sources run on";

    engine().releaseHeldSource("x");
    EXPECT_FALSE(x().held);
    EXPECT_FALSE(x().standby);
    ASSERT_EQ(VideoEngineTestAccess::holdTimers(engine()), 1);
    // Woken early, the release waits again.
    const QPointer<QTimer> early = engine().findChildren<QTimer *>(QStringLiteral("holdRelease")).front();
    VideoEngineTestAccess::fireHoldTimers(engine());
    ASSERT_TRUE(rig->waitFor([&] { return early.isNull(); }));
    EXPECT_FALSE(x().standby);
    EXPECT_EQ(VideoEngineTestAccess::holdTimers(engine()), 1);

    rig->clock.advanceMs(2000);
    VideoEngineTestAccess::fireHoldTimers(engine());
    ASSERT_TRUE(rig->waitFor([&] { return x().standby; }));
    EXPECT_TRUE(x().paused);
    EXPECT_EQ(VideoEngineTestAccess::holdTimers(engine()), 0);
}

TEST_F(VideoEngineSelection, AHeldSourceSelectedAgainBeforeItsReleaseGoesOnPlaying)
{
    engine().setCanvasCurrentSource("a", "x", {});
    rig->play(500);
    engine::SelectionOptions hold;
    hold.holdOutgoing = true;
    engine().holdAudioUntil("x", rig->now() + 2 * kSecond);
    engine().setCanvasCurrentSource("a", "idle", hold);
    engine().releaseHeldSource("x");
    engine().setCanvasCurrentSource("a", "x", {});
    rig->clock.advanceMs(2000);
    VideoEngineTestAccess::fireHoldTimers(engine());
    ASSERT_TRUE(rig->waitFor([&] { return VideoEngineTestAccess::holdTimers(engine()) == 0; }));
    EXPECT_FALSE(x().standby);
    EXPECT_FALSE(x().paused);
    const std::size_t shown = rig->sinks.shown("a", "x").size();
    rig->play(1000);
    EXPECT_GT(rig->sinks.shown("a", "x").size(), shown + 20);
}

TEST_F(VideoEngineSelection, APauseBeforeTheFirstStartMakesItAPausedStart)
{
    engine().pauseSources({"x", "nothing"});
    EXPECT_TRUE(x().pauseOnStart);
    engine().resumeSources({"x"});
    EXPECT_FALSE(x().pauseOnStart) << "the resume only takes the pause back";
    EXPECT_FALSE(x().paused);

    engine().pauseSources({"x"});
    engine().setCanvasCurrentSource("a", "x", {});
    EXPECT_TRUE(x().started);
    EXPECT_TRUE(x().paused);
    rig->play(1500);
    EXPECT_LE(rig->sinks.shown("a", "x").size(), 3u) << "at most its first pictures";

    engine().resumeSources({"x"});
    EXPECT_FALSE(x().paused);
    rig->play(1000);
    EXPECT_GT(rig->sinks.shown("a", "x").size(), 15u);
}

TEST_F(VideoEngineSelection, AResumeOfASourceOnNoCanvasPutsItOnStandby)
{
    engine().setCanvasCurrentSource("a", "x", {});
    rig->play(300);
    engine::SelectionOptions hold;
    hold.holdOutgoing = true;
    engine().setCanvasCurrentSource("a", "idle", hold);
    engine().pauseSources({"x"});
    EXPECT_TRUE(x().paused);
    engine().releaseHeldSource("x");
    engine().resumeSources({"x"});
    EXPECT_TRUE(x().standby);
    EXPECT_TRUE(x().paused);
}

} // namespace
