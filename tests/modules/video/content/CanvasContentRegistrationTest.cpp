#include "tests/modules/video/content/ContentRig.h"

#include <QThread>

namespace {

using namespace contenttest;

TEST(CanvasContentRegistration, UnassignedRunOfNoSizeIsRemovedAnywhere)
{
    Rig rig;
    CanvasRenderer renderer;
    rig.addCanvas("c", stripOf({1, 1}), QSize(30, 10), {&renderer}, QRectF(20, 0, 10, 10));
    const QString run = QStringLiteral("idle:c [0,0 30x10] clip [20,0 10x10] @c#unassigned");
    EXPECT_TRUE(describe(renderer.stagedLayers()).contains(run));

    for (const QRectF &none : {QRectF(), QRectF(20, 0, 0, 0), QRectF(-5, 7, 0, 0)}) {
        rig.run([&](CanvasContent &c) {
            c.setUnassignedRun("c", QRectF(20, 0, 10, 10));
            c.setUnassignedRun("c", none);
            c.refreshCanvasLayers("c");
        });
        EXPECT_FALSE(describe(renderer.stagedLayers()).contains(run)) << none.x() << "," << none.y();
    }
    // A strip of zero height is still a run.
    rig.run([](CanvasContent &c) {
        c.setUnassignedRun("c", QRectF(20, 0, 10, 0));
        c.refreshCanvasLayers("c");
    });
    EXPECT_TRUE(describe(renderer.stagedLayers()).contains(QStringLiteral("idle:c [0,0 30x10] clip [20,0 10x0] @c#unassigned")));
}

TEST(CanvasContentRegistration, LaneChangesSignalTheCanvasesTheyChange)
{
    Rig rig;
    rig.run([](CanvasContent &c) {
        c.setCompositingSize("a", QSize(100, 50));
        c.setCompositingSize("b", QSize(100, 50));
    });
    using Lanes = QHash<QString, QList<QString>>;
    struct Step
    {
        const char *name;
        Lanes lanes;
        QStringList signalled;
    };
    const Step steps[] = {
        {"first lanes", Lanes{{"a", {"l1", "l2"}}, {"b", {"m"}}}, {"a", "b"}},
        {"the same table again", Lanes{{"a", {"l1", "l2"}}, {"b", {"m"}}}, {}},
        {"reordered", Lanes{{"a", {"l2", "l1"}}, {"b", {"m"}}}, {"a"}},
        {"an empty list removes", Lanes{{"a", {"l2", "l1"}}, {"b", {}}}, {"b"}},
        {"still none", Lanes{{"a", {"l2", "l1"}}, {"b", {}}}, {}},
        {"a missing entry removes", Lanes{}, {"a"}},
    };
    for (const Step &step : steps) {
        rig.run([&](CanvasContent &c) { c.setOverlayLanes(step.lanes); });
        QStringList signalled = std::exchange(rig.listener->lanesChanged, {});
        signalled.sort();
        EXPECT_EQ(signalled, step.signalled) << step.name;
    }
}

TEST(CanvasContentRegistration, SizeChangesSignalOnlyCanvasesWithLanes)
{
    Rig rig;
    rig.run([](CanvasContent &c) {
        c.setCompositingSize("lanes", QSize(100, 50));
        c.setCompositingSize("bare", QSize(100, 50));
        c.setOverlayLanes({{"lanes", {"l"}}});
    });
    rig.listener->lanesChanged.clear();

    struct Case
    {
        const char *name;
        std::function<void(CanvasContent &)> change;
        QStringList signalled;
    };
    const Case cases[] = {
        {"the current size", [](CanvasContent &c) { c.setCompositingSize("lanes", QSize(100, 50)); }, {}},
        {"a new size", [](CanvasContent &c) { c.setCompositingSize("lanes", QSize(200, 50)); }, {"lanes"}},
        {"a new size without lanes", [](CanvasContent &c) { c.setCompositingSize("bare", QSize(200, 50)); }, {}},
        {"a geometry under an explicit size",
         [](CanvasContent &c) { c.setGeometry("lanes", stripOf({3})); }, {}},
        {"resized to the current size", [](CanvasContent &c) { c.lanesResized("lanes", QSize(200, 50)); }, {}},
        {"resized", [](CanvasContent &c) { c.lanesResized("lanes", QSize(201, 50)); }, {"lanes"}},
        {"resized without lanes", [](CanvasContent &c) { c.lanesResized("bare", QSize(1, 1)); }, {}},
    };
    for (const Case &c : cases) {
        rig.run(c.change);
        EXPECT_EQ(std::exchange(rig.listener->lanesChanged, {}), c.signalled) << c.name;
    }

    // Without an explicit size the geometry gives it.
    rig.run([](CanvasContent &c) {
        c.setOverlayLanes({{"lanes", {"l"}}, {"strip", {"l"}}});
        c.setGeometry("strip", stripOf({1}));
    });
    EXPECT_EQ(std::exchange(rig.listener->lanesChanged, {}), QStringList({"strip", "strip"}));
    rig.run([](CanvasContent &c) { c.setGeometry("strip", stripOf({1})); });
    EXPECT_TRUE(rig.listener->lanesChanged.isEmpty());
}

TEST(CanvasContentRegistration, LanesAndOverlayAreas)
{
    Rig rig;
    rig.run([](CanvasContent &c) {
        c.setGeometry("strip", stripOf({2, 1}));
        c.setCompositingSize("plain", QSize(1920, 1080));
        c.setOverlayLanes({{"plain", {"score", "clock"}}, {"strip", {"l"}}});
    });
    const auto ask = [&rig](const std::string &key) {
        QSize size;
        std::optional<render::CanvasSwitchboard::LaneLayout> lane;
        rig.run([&](CanvasContent &c) {
            size = c.overlayAreaSize(ctl::OutputId::fromKey(key));
            lane = c.overlayLaneLayout(ctl::OutputId::fromKey(key));
        });
        return std::make_pair(size, lane);
    };
    struct Case
    {
        std::string key;
        QSize area;
        int lane; // -1: no layout
    };
    const Case cases[] = {
        {"canvas:plain", QSize(1920, 1080), -1},
        {"layer:plain#clock", QSize(1920, 1080), 1},
        {"layer:plain#score", QSize(1920, 1080), 0},
        {"layer:plain#other", QSize(1920, 1080), -1},
        {"layer:strip#l", QSize(30, 10), 0},
        {"zone:strip#s2", QSize(10, 10), -1},
        {"zone:strip#s1", QSize(20, 10), -1},
        {"zone:strip#none", QSize(-1, -1), -1},
        {"zone:plain#s1", QSize(-1, -1), -1},
        {"zone:never#s1", QSize(-1, -1), -1},
        {"bus:main", QSize(-1, -1), -1},
        {"layer:never#l", QSize(-1, -1), -1},
    };
    for (const Case &c : cases) {
        const auto [area, lane] = ask(c.key);
        EXPECT_EQ(area, c.area) << c.key;
        EXPECT_EQ(lane.has_value() ? lane->z : -1, c.lane) << c.key;
        if (lane) {
            EXPECT_EQ(lane->rect, QRectF(QPointF(0, 0), QSizeF(area))) << c.key;
        }
    }
    // A lane of a canvas that has no size yet has no layout.
    rig.run([](CanvasContent &c) { c.setOverlayLanes({{"unsized", {"l"}}}); });
    EXPECT_FALSE(ask("layer:unsized#l").second.has_value());
}

TEST(CanvasContentRegistration, ContentIsAnythingButTheIdlePictureReadFromAnyThread)
{
    Rig rig;
    CanvasRenderer renderer;
    rig.addCanvas("c", stripOf({1, 1}), QSize(20, 10), {&renderer});
    const auto has = [&rig] { return rig.content->canvasHasContent("c"); };
    ASSERT_NE(rig.content->thread(), QThread::currentThread());

    EXPECT_FALSE(has());
    rig.publish(zone("c", "s1"), idleOf("c"));
    EXPECT_FALSE(has()) << "only idle content";
    rig.publish(zone("c", "s2"), "A");
    EXPECT_TRUE(has());
    rig.publish(zone("c", "s2"), idleOf("c"));
    EXPECT_FALSE(has());
    rig.publish(zone("c", "s1"), "ov:score");
    EXPECT_TRUE(has()) << "overlay content counts";
    rig.publish(canvas("c"), idleOf("c"));
    EXPECT_TRUE(has()) << "the section still shows the overlay";

    rig.listener->published.clear();
    rig.run([](CanvasContent &c) { c.detachCanvas("c"); });
    EXPECT_FALSE(has());
    EXPECT_TRUE(rig.listener->published.contains("c"));
}

TEST(CanvasContentRegistration, DetachKeepsTheCanvasSetUp)
{
    Rig rig;
    CanvasRenderer renderer;
    rig.addCanvas("c", stripOf({1, 1}, 5.0), QSize(20, 10), {&renderer});
    rig.run([](CanvasContent &c) {
        c.setQueueDepths({{"c", 5}});
        c.setCanvasEnabled("c", false);
        c.setOverlayLanes({{"c", {"l"}}});
    });
    rig.engine->take();
    rig.run([](CanvasContent &c) { c.detachCanvas("c"); });
    EXPECT_EQ(rig.engine->take(), QStringList({"remove c"}));
    EXPECT_EQ(renderer.sourceQueue(idleOf("c")), nullptr) << "the engine withdrew the idle content";

    rig.run([](CanvasContent &c) {
        EXPECT_EQ(c.queueDepthOf("c"), 5);
        EXPECT_FALSE(c.isCanvasEnabled("c"));
        EXPECT_EQ(c.geometryOf("c"), stripOf({1, 1}, 5.0));
        EXPECT_EQ(c.compositingSizeOf("c"), QSize(20, 10));
        EXPECT_TRUE(c.overlayLaneLayout(ctl::OutputId::fromKey("layer:c#l")).has_value());
        c.setCanvasEnabled("c", true);
        c.attachCanvas(engine::CanvasConfig{"c", QSize(20, 10)});
    });
    // Re-attached, the renderer composes with what stayed.
    const auto queue = renderer.sourceQueue(idleOf("c"));
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->maxDepth(), 5);

    rig.run([](CanvasContent &c) {
        c.forgetCanvas("c");
        EXPECT_TRUE(c.isCanvasEnabled("c"));
        EXPECT_EQ(c.geometryOf("c"), SurfaceGeometry());
        EXPECT_FALSE(c.compositingSizeOf("c").isValid());
        c.setCanvasResolution("c", QSize(64, 32));
    });
    EXPECT_EQ(rig.engine->take(), QStringList({"add c 20x10", "resolution c 64x32"}));
}

// The engine outlives the content object at shutdown and may still add or
// withdraw sources: its callbacks then reach nothing.
TEST(CanvasContentRegistration, EngineCallbacksOutliveTheContentObject)
{
    Rig rig;
    CanvasRenderer renderer;
    rig.addCanvas("r", SurfaceGeometry(), QSize(64, 32), {&renderer});
    rig.domain.destroy(rig.content);
    rig.domain.runAndWait([&rig] {
        rig.engine->announce("r", "A");
        rig.engine->removeCanvas("r");
    });
    EXPECT_EQ(renderer.sourceQueue("A"), nullptr);
    EXPECT_NE(renderer.sourceQueue(idleOf("r")), nullptr) << "left as it was";
}

// Without an engine the tables still work and nothing polls.
TEST(CanvasContentRegistration, WorksWithoutEngineOrClock)
{
    CanvasContent content(nullptr, nullptr);
    EXPECT_TRUE(content.findChildren<QTimer *>().isEmpty());
    EXPECT_EQ(content.nowNs(), 0);
    CanvasRenderer renderer;
    content.setGeometry("c", SurfaceGeometry());
    content.setCompositingSize("c", QSize(64, 32));
    content.setRenderers("c", {&renderer}, {});
    content.attachCanvas(engine::CanvasConfig{"c", QSize(64, 32)});
    content.switchboardPublisher().publishSwitch(canvas("c"), "A", dissolve(500, 0));
    EXPECT_EQ(describe(renderer.stagedLayers()),
              QStringList({"A [0,0 64x32] @c from idle:c type 1 500ms @0"}));
    EXPECT_TRUE(content.canvasHasContent("c"));
}

} // namespace
