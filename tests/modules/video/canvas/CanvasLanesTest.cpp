// Overlay lanes and overlay pictures of a renderer ticked without a scene,
// with a real picture store filled by the test.
#include "modules/video/runtime/CanvasRenderer.h"

#include "modules/video/render/OverlayPictures.h"
#include "modules/video/runtime/RgbaPictureMaterial.h"
#include "tests/modules/video/canvas/RendererRig.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace canvastest;

const QString kLane = QStringLiteral("layer:c#l1");
const QRectF kRect(100, 50, 300, 200);

transitions::LayerAnimation fade(qint64 ms)
{
    transitions::LayerAnimation a;
    a.kind = transitions::LayerAnimation::Fade;
    a.durationNs = ms * kMs;
    return a;
}

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return image;
}

struct LaneRig : Rig
{
    LaneRig()
    {
        renderer.setOverlayPictures(store);
        store->setRequestHandler([this](const QString &key, const QSize &size) { requested.append({key, size}); });
    }

    void paint(const QString &key, QSize size = kRect.size().toSize())
    {
        store->publish(key, filled(size, Qt::blue), 0, {});
    }

    void lane(const QString &content, qint64 atMs, qint64 exitMs = 50, QRectF rect = kRect, qint32 z = 0,
              const QString &id = kLane)
    {
        video::LaneSwitch op;
        op.lane = id;
        op.content = content;
        op.rect = rect;
        op.z = z;
        op.enter = fade(100);
        op.exit = fade(exitMs);
        op.atNs = atMs * kMs;
        renderer.switchLane(op);
    }

    std::optional<CanvasRenderer::LaneState> state() const { return renderer.laneState(kLane); }

    std::shared_ptr<render::OverlayPictures> store = std::make_shared<render::OverlayPictures>();
    QList<render::OverlayPictures::Request> requested;
};

class Lanes : public ::testing::Test, protected LaneRig
{
};

// Each case stages switches and bring-forwards, ticking in between, then
// reads the lane.
struct Step
{
    char kind; // 's' switch, 'f' bring forward, 't' tick
    QString content;
    qint64 ms = 0;
    qint64 exitMs = 50;
    QRectF rect = kRect;
};

struct LaneCase
{
    const char *name;
    std::vector<Step> steps;
    QString current; // empty: no current entry
    bool currentShown;
    QStringList retiring; // content@hide ms/exit ms
    qint64 switchAtMs;
    QStringList released;
    int wholeUploads;
    QRectF rect = kRect;
};

TEST_F(Lanes, SwitchesBecomeLaneEntries)
{
    const QRectF moved(0, 0, 640, 360);
    const std::vector<LaneCase> cases = {
        {"two switches in one tick", {{'s', "A", 0}, {'s', "B", 0}, {'t', {}, 10}}, "B", true, {}, 0, {"A"}, 1},
        {"back to A before its exit started",
         {{'s', "A", 0}, {'t', {}, 10}, {'s', "B", 500, 100}, {'t', {}, 20}, {'s', "A", 600}, {'t', {}, 30}},
         "A", true, {}, 600, {"B"}, 2},
        {"back to A after it started leaving",
         {{'s', "A", 0}, {'t', {}, 10}, {'s', "B", 0, 300}, {'t', {}, 20}, {'s', "A", 0}, {'t', {}, 30}},
         "A", true, {"B@0/50"}, 0, {}, 2},
        {"same content with a new rect",
         {{'s', "A", 0}, {'t', {}, 10}, {'s', "A", 50, 50, moved}, {'t', {}, 20}},
         "A", true, {}, 0, {}, 1, moved},
        {"clear",
         {{'s', "A", 0}, {'t', {}, 10}, {'s', {}, 500, 100}, {'t', {}, 20}},
         {}, false, {"A@500/100"}, 500, {}, 1},
        {"clear of a lane without a current entry",
         {{'s', "A", 0}, {'t', {}, 10}, {'s', {}, 500, 100}, {'t', {}, 20}, {'s', {}, 900, 200, moved}, {'t', {}, 30}},
         {}, false, {"A@500/100"}, 500, {}, 1, moved},
        {"clear then C before the clear showed",
         {{'s', "A", 0}, {'t', {}, 10}, {'s', {}, 500, 100}, {'t', {}, 20}, {'s', "C", 700, 200}, {'t', {}, 30}},
         "C", false, {"A@700/200"}, 700, {}, 2},
        {"brought forward",
         {{'s', "A", 0}, {'t', {}, 10}, {'s', "B", 500, 100}, {'t', {}, 20}, {'f', "B", 300}, {'t', {}, 30}},
         "B", false, {"A@300/100"}, 300, {}, 2},
        {"brought forward to a later time",
         {{'s', "A", 0}, {'t', {}, 10}, {'s', "B", 500, 100}, {'t', {}, 20}, {'f', "B", 800}, {'t', {}, 30}},
         "B", false, {"A@500/100"}, 500, {}, 2},
        {"brought forward to 0",
         {{'s', "A", 0}, {'t', {}, 10}, {'s', "B", 500, 100}, {'t', {}, 20}, {'f', "B", 0}, {'t', {}, 30}},
         "B", false, {"A@500/100"}, 500, {}, 2},
        {"brought forward naming another content",
         {{'s', "A", 0}, {'t', {}, 10}, {'s', "B", 500, 100}, {'t', {}, 20}, {'f', "C", 300}, {'t', {}, 30}},
         "B", false, {"A@500/100"}, 500, {}, 2},
    };
    for (const LaneCase &c : cases) {
        SCOPED_TRACE(c.name);
        LaneRig rig;
        for (const char *content : {"A", "B", "C"})
            rig.paint(content);
        for (const Step &step : c.steps) {
            if (step.kind == 't')
                rig.tick(step.ms * kMs);
            else if (step.kind == 'f')
                rig.renderer.bringSwitchForward(kLane, step.content, step.ms * kMs);
            else
                rig.lane(step.content, step.ms, step.exitMs, step.rect);
        }
        const std::optional<CanvasRenderer::LaneState> lane = rig.state();
        ASSERT_TRUE(lane);
        EXPECT_EQ(lane->current ? lane->current->content : QString(), c.current);
        EXPECT_EQ(lane->current && lane->current->shownAtNs >= 0, c.currentShown);
        QStringList retiring;
        for (const CanvasRenderer::LaneEntry &e : lane->retiring)
            retiring << QStringLiteral("%1@%2/%3").arg(e.content).arg(e.hideAtNs / kMs).arg(e.outAnimation.durationNs / kMs);
        EXPECT_EQ(retiring, c.retiring);
        EXPECT_EQ(lane->switchAtNs, c.switchAtMs * kMs);
        EXPECT_EQ(lane->rect, c.rect);
        EXPECT_EQ(rig.released, c.released);
        // A revived picture is not uploaded again.
        EXPECT_EQ(rig.renderer.overlayPicturesReplaced(), c.wholeUploads);
    }
}

TEST_F(Lanes, ASwitchIsReportedOnceItsPictureCameInAfterItsDueTime)
{
    paint("A");
    lane("A", 0);
    tick(10 * kMs);
    EXPECT_EQ(reports, (std::vector<Report>{{kLane, "A", 10 * kMs}}));

    // B is due at 500 ms but its picture comes later; A leaves on time.
    lane("B", 500, 100);
    tick(400 * kMs);
    tick(600 * kMs);
    ASSERT_TRUE(state());
    EXPECT_EQ(state()->retiring.value(0).hideStartNs, 600 * kMs);
    EXPECT_EQ(state()->current->shownAtNs, -1);
    EXPECT_EQ(reports.size(), 1u);
    paint("B");
    tick(650 * kMs);
    EXPECT_EQ(reports.back(), (Report{kLane, "B", 650 * kMs}));
    EXPECT_TRUE(released.isEmpty());
    tick(750 * kMs); // A is gone
    EXPECT_TRUE(state()->retiring.isEmpty());
    EXPECT_EQ(released, QStringList{"A"});
}

TEST_F(Lanes, ASwitchDueAheadIsNotReportedBeforeItsTimeEvenWithItsPicture)
{
    paint("A");
    lane("A", 200);
    for (const qint64 ms : {0, 100, 199})
        tick(ms * kMs);
    EXPECT_TRUE(reports.empty());
    tick(200 * kMs);
    EXPECT_EQ(reports, (std::vector<Report>{{kLane, "A", 200 * kMs}}));
}

TEST_F(Lanes, AClearIsReportedAtItsDueTimeAndTheLaneGoesWhenItsLastEntryLeft)
{
    paint("A");
    lane("A", 0);
    tick(10 * kMs);
    lane({}, 300, 200);
    tick(250 * kMs);
    EXPECT_EQ(reports.size(), 1u);
    tick(310 * kMs);
    EXPECT_EQ(reports.back(), (Report{kLane, {}, 310 * kMs}));
    tick(450 * kMs);
    EXPECT_TRUE(state()) << "A is still leaving";
    EXPECT_TRUE(released.isEmpty());
    tick(520 * kMs);
    EXPECT_FALSE(state());
    EXPECT_EQ(released, QStringList{"A"});
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(Lanes, ALaneWithoutPictureStoreOrPictureNeverComesIn)
{
    lane("unknown", 0);
    tick(10 * kMs);
    tick(2000 * kMs);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(requested.isEmpty()) << "a content the store does not know is not asked for";

    LaneRig bare;
    bare.renderer.setOverlayPictures(nullptr);
    bare.paint("A");
    bare.lane("A", 0);
    bare.tick(10 * kMs);
    EXPECT_TRUE(bare.reports.empty());
}

TEST_F(Lanes, ALeavingEntryLeavesFromThePoseItHadWhenItStartedToGoOut)
{
    CanvasRenderer::LaneEntry entry;
    entry.inAnimation = fade(400);
    entry.shownAtNs = 0;
    EXPECT_DOUBLE_EQ(CanvasRenderer::lanePose(entry, 200 * kMs).opacity, 0.5);
    entry.outAnimation = fade(200);
    entry.hideStartNs = 100 * kMs; // a quarter in
    EXPECT_DOUBLE_EQ(CanvasRenderer::lanePose(entry, 100 * kMs).opacity, 0.25);
    EXPECT_DOUBLE_EQ(CanvasRenderer::lanePose(entry, 200 * kMs).opacity, 0.25 * 0.5);
    EXPECT_DOUBLE_EQ(CanvasRenderer::lanePose(entry, 300 * kMs).opacity, 0.0);
}

// A lane showing what a layer also shows: its pictures stay when the lane
// entry ends.
TEST_F(Lanes, ContentAlsoShownByALayerIsNotReleasedWhenTheLaneEntryEnds)
{
    struct Case
    {
        const char *name;
        video::CanvasLayer layer;
    };
    const std::vector<Case> cases = {
        {"video layer", layer("X")},
        {"overlay layer", video::overlayLayer("X", kRect, "k", {})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LaneRig rig;
        rig.paint("X");
        if (c.layer.kind == video::CanvasLayer::Video) {
            rig.source("X");
            rig.picture("X", 0);
        }
        rig.renderer.setLayers({c.layer});
        rig.lane("X", 0);
        rig.tick(10 * kMs);
        rig.lane({}, 20, 0);
        rig.tick(30 * kMs);
        EXPECT_FALSE(rig.state());
        EXPECT_TRUE(rig.released.isEmpty());
        if (c.layer.kind == video::CanvasLayer::OverlayPicture)
            EXPECT_TRUE(rig.renderer.overlayPictureCache().value("X").value("300x200").hasPicture);
        else
            EXPECT_TRUE(rig.renderer.layerStates().contains("X"));
    }
}

TEST_F(Lanes, OverlayLayersFetchTheirRoundedSizeAndAbsentSourcesAreNotAskedFor)
{
    store->publish("P", filled(QSize(640, 360), Qt::blue), 0, {});
    renderer.setLayers({video::overlayLayer("P", QRectF(0, 0, 1280.5, 720.4), "k", {}),
                        video::overlayLayer("Q", QRectF(0, 0, 640, 360), "q", {})});
    tick(10 * kMs);
    // The nearest size stands in until the asked one is painted.
    ASSERT_EQ(requested.size(), 1);
    EXPECT_EQ(requested[0].key, "P");
    EXPECT_EQ(requested[0].size, QSize(1281, 720));
    const CanvasRenderer::OverlayPicture picture = renderer.overlayPictureCache().value("P").value("1281x720");
    ASSERT_TRUE(picture.material);
    EXPECT_TRUE(picture.hasPicture);
    EXPECT_EQ(picture.material->pictureSize(), QSize(640, 360));
    EXPECT_TRUE(renderer.overlayPictureCache().value("Q").isEmpty());

    store->publish("P", filled(QSize(1281, 720), Qt::blue), 0, {});
    tick(20 * kMs);
    EXPECT_EQ(picture.material->pictureSize(), QSize(1281, 720)) << "the same material takes the new picture";
    EXPECT_EQ(requested.size(), 1);
}

TEST_F(Lanes, TakenLaneMaterialsAreMadeAgainFromTheLatestPicture)
{
    paint("A");
    lane("A", 0);
    tick(10 * kMs);
    std::weak_ptr<video::RgbaPictureMaterial> before = state()->current->material;
    ASSERT_FALSE(before.expired());

    QList<std::shared_ptr<QSGMaterial>> taken = renderer.takeCachedMaterials();
    EXPECT_TRUE(std::any_of(taken.cbegin(), taken.cend(),
                            [&before](const auto &m) { return m.get() == before.lock().get(); }));
    taken.clear();
    EXPECT_TRUE(before.expired());
    EXPECT_FALSE(state()->current->material);
    EXPECT_FALSE(state()->current->hasPicture);

    store->publish("A", filled(kRect.size().toSize(), Qt::green), 15 * kMs, {});
    tick(20 * kMs);
    ASSERT_TRUE(state()->current->material);
    EXPECT_TRUE(state()->current->hasPicture);
    EXPECT_EQ(renderer.overlayPicturesReplaced(), 2);
    EXPECT_EQ(reports.size(), 1u) << "the lane stays on screen";
}

} // namespace
