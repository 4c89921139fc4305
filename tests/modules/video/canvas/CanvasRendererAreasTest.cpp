// Area switching, transitions opening, retired layers, switch reports and
// the material cache of a renderer ticked without a scene.
#include "modules/video/runtime/CanvasRenderer.h"

#include "modules/video/runtime/TransitionMaterial.h"
#include "modules/video/runtime/YuvVideoMaterial.h"
#include "tests/modules/video/canvas/RendererRig.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace canvastest;
using Type = transitions::TransitionSpec::Type;

const QString kKeyless = QString(QChar(0x1F));

struct ApplyCase
{
    const char *name;
    std::function<void(Rig &)> run;
};

// Staged state and area switching.
TEST(CanvasRendererApply, AreaSwitching)
{
    const ApplyCase cases[] = {
        {"same-key layers: the first source switches, both are shown",
         [](Rig &r) {
             r.source("a");
             r.source("b");
             r.renderer.setLayers({layer("a", "k", QRectF(0, 0, 960, 1080)), layer("b", "k", QRectF(960, 0, 960, 1080))});
             r.tick(10 * kMs);
             ASSERT_TRUE(r.area("k"));
             EXPECT_EQ(r.area("k")->currentSource, "a");
             EXPECT_EQ(r.area("k")->shownLayers.size(), 2);
         }},
        {"geometry-only change: no transition, shown layers follow",
         [](Rig &r) {
             r.source("a");
             r.picture("a", 0);
             r.renderer.setLayers({layer("a", "k")});
             r.tick(10 * kMs);
             r.renderer.setLayers({switching(layer("a", "k", QRectF(0, 0, 100, 100)), "a", Type::Dissolve, kMs * 500)});
             r.tick(20 * kMs);
             EXPECT_FALSE(r.area("k")->transition);
             EXPECT_EQ(r.area("k")->shownLayers.first().area, QRectF(0, 0, 100, 100));
         }},
        {"new area cropped from a drawn source",
         [](Rig &r) {
             r.source("a");
             r.source("b");
             r.picture("a", 0);
             r.renderer.setLayers({layer("a", "full")});
             r.tick(10 * kMs);
             r.renderer.setLayers({layer("a", "full"),
                                   switching(layer("b", "corner", QRectF(0, 0, 960, 540)), "a", Type::Dissolve,
                                             500 * kMs)});
             r.tick(20 * kMs);
             const auto &t = r.area("corner")->transition;
             ASSERT_TRUE(t);
             EXPECT_FALSE(t->outgoingBlank);
             ASSERT_EQ(t->outgoingLayers.size(), 1);
             EXPECT_EQ(t->outgoingLayers.first().clip, QRectF(0, 0, 960, 540));
             EXPECT_EQ(t->outgoingLayers.first().area, QRectF(0, 0, 1920, 1080));
         }},
        {"new area from a source drawn nowhere: blank outgoing side",
         [](Rig &r) {
             r.source("b");
             r.renderer.setLayers({switching(layer("b", "corner"), "ghost", Type::Dissolve, 500 * kMs)});
             r.tick(20 * kMs);
             ASSERT_TRUE(r.area("corner")->transition);
             EXPECT_TRUE(r.area("corner")->transition->outgoingBlank);
         }},
        {"cut on a self-driven renderer holds the old picture until the new one",
         [](Rig &r) {
             r.source("a");
             r.source("b");
             r.picture("a", 0);
             r.renderer.setLayers({layer("a", "k")});
             r.frame(10 * kMs);
             r.renderer.setLayers({switching(layer("b", "k"), "a", Type::Cut, 0)});
             r.frame(20 * kMs);
             EXPECT_EQ(r.area("k")->heldLayers.size(), 1);
             EXPECT_EQ(r.renderer.appliedLayers().first().source, "a");
             r.frame(520 * kMs);
             EXPECT_EQ(r.area("k")->heldLayers.size(), 1);
             r.picture("b", 0);
             r.frame(540 * kMs);
             EXPECT_TRUE(r.area("k")->heldLayers.isEmpty());
         }},
        {"cut held at most 1 s",
         [](Rig &r) {
             r.source("a");
             r.source("b");
             r.picture("a", 0);
             r.renderer.setLayers({layer("a", "k")});
             r.frame(10 * kMs);
             r.renderer.setLayers({switching(layer("b", "k"), "a", Type::Cut, 0)});
             r.frame(20 * kMs);
             r.frame(1019 * kMs);
             EXPECT_FALSE(r.area("k")->heldLayers.isEmpty());
             r.frame(1020 * kMs);
             EXPECT_TRUE(r.area("k")->heldLayers.isEmpty());
         }},
        {"cut on a finishTick-served renderer holds nothing",
         [](Rig &r) {
             r.source("a");
             r.source("b");
             r.picture("a", 0);
             r.renderer.setLayers({layer("a", "k")});
             r.tick(10 * kMs);
             r.renderer.setLayers({switching(layer("b", "k"), "a", Type::Cut, 0)});
             r.tick(20 * kMs);
             EXPECT_TRUE(r.area("k")->heldLayers.isEmpty());
         }},
    };
    for (const ApplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.run(rig);
    }
}

// A 1 s dissolve a -> b in area k, started and drawn at 100 ms.
void startDissolve(Rig &r)
{
    r.source("a");
    r.source("b");
    r.source("c");
    r.picture("a", 0);
    r.picture("b", 0);
    r.picture("c", 0);
    r.renderer.setLayers({layer("a", "k")});
    r.tick(50 * kMs);
    r.renderer.setLayers({switching(layer("b", "k"), "a", Type::Dissolve, 1000 * kMs)});
    r.tick(100 * kMs);
    ASSERT_EQ(r.area("k")->transition->startNs, 100 * kMs);
    r.reports.clear();
}

TEST(CanvasRendererApply, TransitionsAndRetiredLayers)
{
    const ApplyCase cases[] = {
        {"deferral keeps the running transition, withdrawal re-reports once",
         [](Rig &r) {
             startDissolve(r);
             r.renderer.setLayers({switching(layer("c", "k"), "b", Type::Dissolve, 500 * kMs, 2100 * kMs)});
             r.tick(200 * kMs);
             EXPECT_EQ(r.area("k")->currentSource, "b");
             EXPECT_TRUE(r.area("k")->deferred);
             EXPECT_TRUE(r.renderer.deferredSources().contains("c"));
             EXPECT_TRUE(r.renderer.layerStates().contains("c"));
             // Withdrawn: the area reports its drawn switch, then once more.
             r.renderer.setLayers({switching(layer("b", "k"), "a", Type::Dissolve, 1000 * kMs)});
             r.tick(300 * kMs);
             EXPECT_FALSE(r.area("k")->deferred);
             EXPECT_EQ(r.area("k")->reportAgainAtNs, -1);
             for (qint64 ms = 400; ms <= 1300; ms += 100)
                 r.tick(ms * kMs);
             const std::vector<Report> expected{{"k", "b", 100 * kMs}, {"k", "b", 300 * kMs}};
             EXPECT_EQ(r.reports, expected);
         }},
        {"deferred switch applies at its due time",
         [](Rig &r) {
             startDissolve(r);
             r.renderer.setLayers({switching(layer("c", "k"), "b", Type::Dissolve, 500 * kMs, 600 * kMs)});
             r.tick(500 * kMs);
             EXPECT_EQ(r.area("k")->currentSource, "b");
             r.tick(600 * kMs);
             EXPECT_EQ(r.area("k")->currentSource, "c");
         }},
        {"second switch before half-way starts from the first outgoing picture",
         [](Rig &r) {
             startDissolve(r);
             r.tick(300 * kMs);
             r.renderer.setLayers({switching(layer("c", "k"), "b", Type::Dissolve, 500 * kMs)});
             r.tick(400 * kMs);
             ASSERT_TRUE(r.area("k")->transition);
             EXPECT_EQ(r.area("k")->transition->outgoingSource, "a");
             // The interrupted switch was on screen: reported at once.
             ASSERT_FALSE(r.reports.empty());
             EXPECT_EQ(r.reports.front(), (Report{"k", "b", 100 * kMs}));
         }},
        {"second switch after half-way starts from the first incoming picture",
         [](Rig &r) {
             startDissolve(r);
             r.tick(700 * kMs);
             r.renderer.setLayers({switching(layer("c", "k"), "b", Type::Dissolve, 500 * kMs)});
             r.tick(800 * kMs);
             EXPECT_EQ(r.area("k")->transition->outgoingSource, "b");
         }},
        {"keyless takeover before half-way fades the first outgoing picture",
         [](Rig &r) {
             for (const char *id : {"w", "x", "y"}) {
                 r.source(id);
                 r.picture(id, 0);
             }
             r.renderer.setLayers({layer("w")});
             r.tick(10 * kMs);
             r.renderer.setLayers({switching(layer("x"), "w", Type::Dissolve, 1000 * kMs)});
             r.tick(20 * kMs);
             r.tick(100 * kMs);
             r.renderer.setLayers({switching(layer("y"), "x", Type::Dissolve, 1000 * kMs)});
             r.tick(200 * kMs);
             ASSERT_TRUE(r.area(kKeyless + "y"));
             EXPECT_EQ(r.area(kKeyless + "y")->transition->outgoingSource, "w");
             EXPECT_EQ(r.area(kKeyless + "y")->transition->outgoingKey, "x");
             EXPECT_FALSE(r.area(kKeyless + "x") && r.area(kKeyless + "x")->transition);
         }},
        {"keyless takeover after half-way fades the first incoming picture",
         [](Rig &r) {
             for (const char *id : {"w", "x", "y"}) {
                 r.source(id);
                 r.picture(id, 0);
             }
             r.renderer.setLayers({layer("w")});
             r.tick(10 * kMs);
             r.renderer.setLayers({switching(layer("x"), "w", Type::Dissolve, 1000 * kMs)});
             r.tick(20 * kMs);
             r.tick(700 * kMs);
             r.renderer.setLayers({switching(layer("y"), "x", Type::Dissolve, 1000 * kMs)});
             r.tick(710 * kMs);
             EXPECT_EQ(r.area(kKeyless + "y")->transition->outgoingSource, "x");
         }},
        {"keyless switch back during the first half keeps the old picture",
         [](Rig &r) {
             for (const char *id : {"w", "x"}) {
                 r.source(id);
                 r.picture(id, 0);
             }
             r.renderer.setLayers({layer("w")});
             r.tick(10 * kMs);
             r.renderer.setLayers({switching(layer("x"), "w", Type::Dissolve, 1000 * kMs)});
             r.tick(20 * kMs);
             r.tick(200 * kMs);
             r.renderer.setLayers({switching(layer("w"), "x", Type::Dissolve, 1000 * kMs)});
             r.tick(210 * kMs);
             ASSERT_TRUE(r.area(kKeyless + "w"));
             EXPECT_FALSE(r.area(kKeyless + "w")->transition);
             EXPECT_TRUE(r.area(kKeyless + "w")->settledSources.contains("x"));
         }},
        {"a retired layer stays until the new layer over it has a picture",
         [](Rig &r) {
             r.source("a");
             r.source("b");
             r.picture("a", 0);
             r.renderer.setLayers({layer("a", "left", QRectF(0, 0, 960, 1080))});
             r.frame(10 * kMs);
             r.renderer.setLayers({layer("b", "whole")});
             r.frame(20 * kMs);
             ASSERT_EQ(r.renderer.retiredLayers().size(), 1);
             EXPECT_EQ(r.renderer.retiredLayers().first().source, "a");
             r.picture("b", 0);
             r.frame(30 * kMs);
             EXPECT_TRUE(r.renderer.retiredLayers().isEmpty());
         }},
        {"a retired layer no current layer overlaps goes at once",
         [](Rig &r) {
             r.source("a");
             r.source("b");
             r.picture("a", 0);
             r.renderer.setLayers({layer("a", "left", QRectF(0, 0, 960, 1080))});
             r.frame(10 * kMs);
             r.renderer.setLayers({layer("b", "right", QRectF(960, 0, 960, 1080))});
             r.frame(20 * kMs);
             EXPECT_TRUE(r.renderer.retiredLayers().isEmpty());
         }},
        {"a source that leaves every list is released once and comes back fresh",
         [](Rig &r) {
             r.source("a");
             r.source("b");
             r.picture("a", 0);
             r.renderer.setLayers({layer("a", "k"), layer("b", "j", QRectF(0, 0, 10, 10))});
             r.tick(10 * kMs);
             r.renderer.setLayers({layer("b", "j", QRectF(0, 0, 10, 10))});
             r.tick(20 * kMs);
             r.tick(30 * kMs);
             EXPECT_EQ(r.released, QStringList{"a"});
             EXPECT_FALSE(r.renderer.layerStates().contains("a"));
             r.renderer.setLayers({layer("a", "k"), layer("b", "j", QRectF(0, 0, 10, 10))});
             r.tick(40 * kMs);
             ASSERT_TRUE(r.renderer.layerStates().contains("a"));
             EXPECT_EQ(r.renderer.layerStates().find("a")->attachedAtNs, 40 * kMs);
             EXPECT_FALSE(r.renderer.layerStates().find("a")->material);
         }},
    };
    for (const ApplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.run(rig);
    }
}

TEST(CanvasRendererApply, BringForwardAndLaneStaging)
{
    Rig r;
    r.source("a");
    r.source("b");
    r.picture("a", 0);
    r.renderer.setLayers({layer("a", "k")});
    r.tick(10 * kMs);
    r.renderer.setLayers({switching(layer("b", "k"), "a", Type::Dissolve, 500 * kMs, 900 * kMs)});
    r.tick(20 * kMs);
    r.renderer.bringSwitchForward("k", "other", 300 * kMs); // another content: ignored
    r.renderer.bringSwitchForward("k", "b", 950 * kMs);     // not earlier: ignored
    r.tick(30 * kMs);
    EXPECT_EQ(r.area("k")->transition->dueNs, 900 * kMs);
    r.renderer.bringSwitchForward("k", "b", 400 * kMs);
    r.tick(40 * kMs);
    EXPECT_EQ(r.area("k")->transition->dueNs, 400 * kMs);

    video::LaneSwitch lane;
    lane.lane = "lane1";
    lane.content = "pic";
    lane.atNs = 900;
    r.renderer.switchLane(lane);
    r.renderer.bringSwitchForward("lane1", "pic", 700);
    r.renderer.bringSwitchForward("lane1", "pic", 500);
    r.renderer.bringSwitchForward("lane1", "pic", 600);
    r.renderer.bringSwitchForward("lane1", "other", 400);
    r.renderer.bringSwitchForward("lane1", "other", 0); // no time: nothing staged
    const QList<CanvasRenderer::StagedLaneOp> ops = r.renderer.stagedLaneOps();
    ASSERT_EQ(ops.size(), 3);
    EXPECT_EQ(ops[0].kind, 0);
    EXPECT_EQ(ops[1].kind, 1);
    EXPECT_EQ(ops[1].op.atNs, 500);
    EXPECT_EQ(ops[2].op.content, "other");
    EXPECT_EQ(r.renderer.stagedLaneOps().size(), 3); // reading does not consume
    r.tick(50 * kMs);
    EXPECT_TRUE(r.renderer.stagedLaneOps().isEmpty());
}

TEST(CanvasRendererApply, KeysAndCropping)
{
    video::CanvasLayer l = layer("a", "k", QRectF(10, 20, 300.5, 40));
    EXPECT_EQ(CanvasRenderer::composeKey(l),
              QString(QChar(0x1E)) + "a" + QChar(0x1F) + "k" + QChar(0x1F) + "10,20,300.5,40");
    EXPECT_EQ(CanvasRenderer::sizeKey(QSize(1920, 1080)), "1920x1080");
    EXPECT_EQ(CanvasRenderer::areaKeyOf(layer("s")), kKeyless + "s");
    EXPECT_TRUE(CanvasRenderer::isKeyless(kKeyless + "s"));
    EXPECT_FALSE(CanvasRenderer::isKeyless("k"));
    video::CanvasLayer clipped = layer("a", "k", QRectF(0, 0, 100, 100));
    clipped.clip = QRectF(50, 0, 100, 100);
    EXPECT_EQ(CanvasRenderer::croppedTo(clipped, layer("b", "j", QRectF(0, 50, 200, 200)))->clip,
              QRectF(50, 50, 50, 50));
    EXPECT_FALSE(CanvasRenderer::croppedTo(clipped, layer("b", "j", QRectF(0, 0, 40, 40))));
}

TEST(CanvasRendererReports, SwitchReports)
{
    const ApplyCase cases[] = {
        {"a 1 s dissolve is reported once, after it finished, with its first drawn time",
         [](Rig &r) {
             startDissolve(r);
             for (qint64 ms = 200; ms <= 1100; ms += 100) {
                 r.tick(ms * kMs);
                 if (ms < 1100) {
                     EXPECT_TRUE(r.reports.empty()) << ms;
                 }
             }
             r.tick(1200 * kMs);
             const std::vector<Report> expected{{"k", "b", 100 * kMs}};
             EXPECT_EQ(r.reports, expected);
         }},
        {"a switch without transition is reported on the tick its picture first exists",
         [](Rig &r) {
             r.source("a");
             r.renderer.setLayers({layer("a", "k")});
             r.tick(10 * kMs);
             r.tick(20 * kMs);
             EXPECT_TRUE(r.reports.empty());
             r.picture("a", 0);
             r.tick(30 * kMs);
             const std::vector<Report> expected{{"k", "a", 30 * kMs}};
             EXPECT_EQ(r.reports, expected);
         }},
        {"an area switched to nothing is reported on the next tick",
         [](Rig &r) {
             r.renderer.setLayers({layer("", "k")});
             r.tick(10 * kMs);
             const std::vector<Report> expected{{"k", "", 10 * kMs}};
             EXPECT_EQ(r.reports, expected);
         }},
        {"a removed area is reported cleared once its last picture is gone",
         [](Rig &r) {
             r.source("a");
             r.picture("a", 0);
             r.renderer.setLayers({layer("a", "k")});
             r.tick(10 * kMs);
             r.reports.clear();
             r.renderer.setLayers({});
             r.tick(20 * kMs);
             r.tick(30 * kMs);
             const std::vector<Report> expected{{"k", "", 20 * kMs}};
             EXPECT_EQ(r.reports, expected);
         }},
        {"a keyless area is never reported",
         [](Rig &r) {
             for (const char *id : {"w", "x"}) {
                 r.source(id);
                 r.picture(id, 0);
             }
             r.renderer.setLayers({layer("w")});
             r.tick(10 * kMs);
             r.renderer.setLayers({switching(layer("x"), "w", Type::Dissolve, 100 * kMs)});
             for (qint64 ms = 20; ms <= 400; ms += 20)
                 r.tick(ms * kMs);
             EXPECT_TRUE(r.reports.empty());
         }},
    };
    for (const ApplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.run(rig);
    }
}

TEST(CanvasRendererReports, ObserversPrimaryFirstThenTestObserversInOrder)
{
    CanvasRenderer renderer;
    QStringList calls;
    renderer.setReportObserverForTest(
        {[&calls](const QString &k, const QString &, qint64) { calls.append("test1:" + k); }, {}});
    renderer.setReportObserverForTest(
        {[&calls](const QString &k, const QString &, qint64) { calls.append("test2:" + k); }, {}});
    const QList<CanvasRenderer::ReportObserver> empty = renderer.observers();
    ASSERT_EQ(empty.size(), 3);
    EXPECT_FALSE(empty[0].switched);
    EXPECT_TRUE(empty[1].switched);

    renderer.setReportObserver({[&calls](const QString &k, const QString &, qint64) { calls.append("primary:" + k); },
                                [&calls](const QString &c) { calls.append("released:" + c); }});
    ASSERT_TRUE(renderer.observers().first().switched);
    renderer.setCanvasSize(QSize(100, 100));
    renderer.setLayers({layer("", "k")});
    renderer.beginTick();
    renderer.finishTick();
    EXPECT_EQ(calls, (QStringList{"primary:k", "test1:k", "test2:k"}));

    // Detached: the primary observer's callbacks are empty, reports go on to
    // the test observers only.
    calls.clear();
    renderer.setReportObserver({});
    renderer.setLayers({layer("", "j")});
    renderer.beginTick();
    renderer.finishTick();
    EXPECT_EQ(calls.size(), 4); // j switched and k cleared, to both test observers
    EXPECT_FALSE(calls.join(",").contains("primary"));
}

TEST(CanvasRendererCache, TakingMaterialsForgetsPresentationAndSettlesKeylessTransitions)
{
    Rig r;
    for (const char *id : {"w", "x"}) {
        r.source(id);
        r.picture(id, 0);
    }
    r.renderer.setLayers({layer("w")});
    r.tick(10 * kMs);
    r.renderer.setLayers({switching(layer("x"), "w", Type::Dissolve, 1000 * kMs)});
    r.tick(20 * kMs);
    ASSERT_TRUE(r.area(kKeyless + "x")->transition);

    const QList<std::shared_ptr<QSGMaterial>> taken = r.renderer.takeCachedMaterials();
    EXPECT_EQ(taken.size(), 2); // the two sources' materials; no transition material drawn yet
    const CanvasRenderer::LayerState &w = *r.renderer.layerStates().find("w");
    EXPECT_FALSE(w.material);
    EXPECT_EQ(w.lastToken, 0u);
    EXPECT_EQ(w.frameSize, QSize(-1, -1));
    EXPECT_FALSE(r.area(kKeyless + "x")->transition);
    EXPECT_TRUE(r.area(kKeyless + "x")->settledSources.contains("w"));
    // Settled: the same layer list opens no new transition.
    r.tick(30 * kMs);
    EXPECT_FALSE(r.area(kKeyless + "x")->transition);
    EXPECT_TRUE(r.renderer.takeCachedMaterials().isEmpty());
}

TEST(CanvasRendererCache, FirstFrameAfterTakingIsUploadedAgain)
{
    Rig r;
    r.source("a");
    r.picture("a", 0);
    r.renderer.setLayers({layer("a")});
    r.tick(10 * kMs);
    EXPECT_EQ(r.renderer.framesPresented(), 1);
    r.renderer.takeCachedMaterials();
    r.picture("a", 5 * kMs);
    r.tick(20 * kMs);
    EXPECT_EQ(r.renderer.framesPresented(), 2);
    EXPECT_TRUE(r.renderer.layerStates().find("a")->material);
    EXPECT_EQ(r.renderer.layerStates().find("a")->frameSize, QSize(16, 16));
}

} // namespace
