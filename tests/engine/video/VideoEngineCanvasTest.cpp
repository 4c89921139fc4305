// Canvases, their selection lists and the idle clip they share; where a
// source location and the built-in idle clip are looked for.
#include "engine/codec/Demuxer.h"
#include "engine/video/SourceLocation.h"
#include "tests/engine/video/VideoEngineTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using engine::VideoEngineTestAccess;
using namespace videoenginetest;

// Every test starts with the test's idle clip, named by a "file:" URI.
class VideoEngineCanvases : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Media::get().error, "");
        qputenv("ENGINE_IDLE_VIDEO_URI", QUrl::fromLocalFile(QString::fromStdString(Media::get().idle)).toEncoded());
    }
    void TearDown() override { qunsetenv("ENGINE_IDLE_VIDEO_URI"); }
};

TEST_F(VideoEngineCanvases, CanvasesAndTheirSelections)
{
    Rig rig;
    engine::VideoEngine &engine = *rig.engine;
    EXPECT_EQ(engine.canvasResolution("nowhere"), QSize(-1, -1));
    rig.addCanvas("a", {1920, 1080});
    rig.addCanvas("a", {1280, 720});
    EXPECT_EQ(engine.canvasCount(), 1);
    EXPECT_EQ(engine.canvasResolution("a"), QSize(1920, 1080)) << "a known id changes nothing";
    engine.setCanvasResolution("a", {3840, 2160});
    engine.setCanvasResolution("nowhere", {10, 10});
    EXPECT_EQ(engine.canvasResolution("a"), QSize(3840, 2160));
    EXPECT_FALSE(engine.hasCanvas("nowhere"));
    EXPECT_EQ(engine.currentSource("a"), "idle");
    EXPECT_TRUE(engine.selectedContentSources("a").isEmpty());

    engine.setCanvasCurrentSources("a", {"x", "y", "x"}, {});
    EXPECT_EQ(engine.selectedSources("a"), (QList<QString>{"x", "y"}));
    EXPECT_EQ(engine.currentSource("a"), "");
    EXPECT_TRUE(rig.log->has("state a Content"));
    rig.log->clear();
    engine.setCanvasCurrentSources("a", {"y", "x"}, {});
    EXPECT_TRUE(rig.log->lines.empty()) << "a reorder changes nothing";
    EXPECT_EQ(engine.selectedSources("a"), (QList<QString>{"x", "y"}));
    engine.setCanvasCurrentSources("a", {}, {});
    EXPECT_EQ(engine.selectedSources("a"), (QList<QString>{"idle"}));
    EXPECT_EQ(rig.log->lines, (std::vector<std::string>{"state a Idle"}));
    engine.setCanvasCurrentSources("nowhere", {"x"}, {});
    EXPECT_TRUE(engine.selectedSources("nowhere").isEmpty());
}

TEST_F(VideoEngineCanvases, TheIdleClipIsOneDecoderSharedByEveryCanvas)
{
    EXPECT_EQ(engine::VideoEngine::idleContentSourceId(" a"), "idle: a");
    Rig rig;
    rig.addCanvas("a");
    rig.addCanvas("b");
    EXPECT_EQ(rig.sinks.calls, (std::vector<std::string>{"attach a idle:a fit 0 rate 0", "attach b idle:b fit 0 rate 0"}));
    ASSERT_NE(rig.sinks.sinkOf("a", "idle:a"), nullptr);
    EXPECT_EQ(rig.sinks.sinkOf("a", "idle:a"), rig.sinks.sinkOf("b", "idle:b"));
    // The clip named by the URI plays on both.
    ASSERT_TRUE(rig.playUntil([&] { return rig.sinks.shown("b", "idle:b").size() > 10; }));
    EXPECT_FALSE(rig.sinks.shown("a", "idle:a").empty());
    const auto names = rig.engine->inspectorSources();
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names.front().first, "Idle");
    EXPECT_FALSE(names.front().second.isEmpty()) << "the decoder's name";

    const engine::SourceEntry *idle = VideoEngineTestAccess::idleEntry(*rig.engine);
    rig.engine->setCanvasCurrentSource("a", "x", {});
    EXPECT_FALSE(idle->paused) << "b still shows it";
    rig.engine->setCanvasCurrentSource("b", "x", {});
    EXPECT_TRUE(idle->paused) << "no canvas shows it";

    // Leaving the idle branch with a hold keeps the clip until the hold ends.
    rig.engine->setCanvasCurrentSource("b", "idle", {});
    EXPECT_FALSE(idle->paused);
    engine::SelectionOptions hold;
    hold.holdOutgoing = true;
    rig.engine->setCanvasCurrentSource("b", "y", hold);
    EXPECT_TRUE(VideoEngineTestAccess::idleHeld(*rig.engine, "b"));
    EXPECT_FALSE(idle->paused);
    rig.engine->releaseHeldSource("idle:b");
    EXPECT_TRUE(idle->paused);
    // Paused, it shows at most what its renderer's queue (8) held already;
    // playing on, it would show 50 pictures in these 2 s.
    const std::size_t shown = rig.sinks.shown("b", "idle:b").size();
    rig.play(2000);
    EXPECT_LE(rig.sinks.shown("b", "idle:b").size(), shown + 8);
}

TEST_F(VideoEngineCanvases, RemovingTheLastCanvasEndsTheIdleClipAndAddingOneOpensItAgain)
{
    qunsetenv("ENGINE_IDLE_VIDEO_URI");
    Rig rig;
    rig.addCanvas("a");
    rig.addCanvas("b");
    EXPECT_EQ(rig.log->only("fault"),
              (std::vector<std::string>{"fault a: failed to open the idle clip: no idle clip found",
                                        "fault b: failed to open the idle clip: no idle clip found"}));
    rig.sinks.calls.clear();
    rig.engine->removeCanvas("a");
    EXPECT_NE(VideoEngineTestAccess::idleEntry(*rig.engine), nullptr);
    rig.engine->removeCanvas("b");
    EXPECT_EQ(rig.sinks.calls, (std::vector<std::string>{"release a idle:a", "release b idle:b"}));
    EXPECT_EQ(VideoEngineTestAccess::idleEntry(*rig.engine), nullptr);
    EXPECT_TRUE(rig.engine->inspectorSources().isEmpty());
    rig.engine->removeCanvas("b");
    EXPECT_EQ(rig.sinks.calls.size(), 2u) << "an unknown canvas releases nothing";

    rig.log->clear();
    rig.addCanvas("c");
    EXPECT_EQ(rig.log->only("fault"),
              (std::vector<std::string>{"fault c: failed to open the idle clip: no idle clip found"}));

    // A clip named but missing.
    qputenv("ENGINE_IDLE_VIDEO_URI", "/no/such/idle.mp4");
    Rig other;
    other.addCanvas("d");
    EXPECT_EQ(other.log->only("fault"),
              (std::vector<std::string>{"fault d: failed to open the idle clip: no such file: /no/such/idle.mp4"}));
}

TEST_F(VideoEngineCanvases, AnIdleClipThatDoesNotOpenIsReportedToEveryCanvas)
{
    QTemporaryDir folder;
    const QString notMedia = folder.filePath("idle.mp4");
    QFile file(notMedia);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a clip");
    file.close();
    qputenv("ENGINE_IDLE_VIDEO_URI", notMedia.toUtf8());
    Rig rig;
    rig.addCanvas("a");
    rig.addCanvas("b");
    ASSERT_TRUE(rig.waitFor([&] { return rig.log->only("fault").size() >= 2; }));
    for (const std::string &line : rig.log->only("fault"))
        EXPECT_EQ(line.find("failed to open the idle clip: "), line.find(": ") + 2) << line;
    rig.log->clear();
    rig.addCanvas("c");
    ASSERT_EQ(rig.log->only("fault").size(), 1u) << "a canvas added later hears of it too";
    EXPECT_EQ(rig.log->only("fault")[0].rfind("fault c: failed to open the idle clip: ", 0), 0u);
}

TEST(SourceLocation, PathsAndTheirChecks)
{
    QTemporaryDir folder;
    const QString existing = folder.filePath("clip.mp4");
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    struct Case
    {
        QString location;
        QByteArray path;
        bool missing;
    };
    const std::vector<Case> cases = {
        {QUrl::fromLocalFile(existing).toString(), existing.toUtf8(), false},
        {existing, existing.toUtf8(), false},
        {"/no/such/clip.mp4", "/no/such/clip.mp4", true},
        {"srt://host:1", "srt://host:1", false},
        {"rtmp+x.y-z://host", "rtmp+x.y-z://host", false},
        {"c:x", "c:x", true},
        {":x", ":x", true},
        {"a b://host", "a b://host", true},
        {"", "", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(engine::pathFromUri(c.location), c.path) << c.location.toStdString();
        EXPECT_EQ(engine::missingLocalFile(c.path), c.missing) << c.location.toStdString();
    }
}

TEST(SourceLocation, TheBuiltInIdleClipIsLookedForInItsThreePlacesInOrder)
{
    QTemporaryDir root;
    const QString app = root.filePath("app/bin");
    ASSERT_TRUE(QDir().mkpath(app));
    EXPECT_EQ(engine::builtInIdleClip(app), "");
    const QStringList places = {"app/assets/media", "app/bin/assets/media", "app/Resources/assets/media"};
    // Each place made takes over from the ones made before it.
    const QStringList found = {app + "/../assets/media/hvx-idle.mp4", app + "/assets/media/hvx-idle.mp4",
                               app + "/../Resources/assets/media/hvx-idle.mp4"};
    for (int i = 0; i < places.size(); ++i) {
        ASSERT_TRUE(QDir().mkpath(root.filePath(places[i])));
        QFile clip(root.filePath(places[i] + "/hvx-idle.mp4"));
        ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
        clip.close();
        EXPECT_EQ(engine::builtInIdleClip(app), found[i]);
    }
}

TEST(SourceLocation, TheBuildPutsTheIdleClipNextToTheConsole)
{
    const QByteArray build = qgetenv("HVX_BUILD_DIR");
    if (build.isEmpty() || !QFile::exists(QString::fromUtf8(build) + "/bin/halvorix"))
        GTEST_SKIP() << "the console is not built here";
    const QString clip = engine::builtInIdleClip(QString::fromUtf8(build) + "/bin");
    ASSERT_EQ(clip, QString::fromUtf8(build) + "/bin/assets/media/hvx-idle.mp4");
    codec::Demuxer demuxer;
    ASSERT_TRUE(demuxer.open(clip.toStdString())) << demuxer.lastError();
    EXPECT_EQ(demuxer.videoStream().width, 1920);
    EXPECT_EQ(demuxer.videoStream().height, 1080);
    EXPECT_DOUBLE_EQ(demuxer.videoStream().frameRate, 25.0);
    EXPECT_EQ(demuxer.durationNs(), 4 * kSecond);
    EXPECT_LT(demuxer.audioStream().index, 0) << "no sound";
}

} // namespace
