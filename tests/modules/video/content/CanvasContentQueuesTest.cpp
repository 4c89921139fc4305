#include "tests/modules/video/content/ContentRig.h"

namespace {

using namespace contenttest;
using timeline::SpanEnd;

constexpr qint64 kShown = 5 * kSecond;
constexpr qint64 media(int frame) { return frame * 40 * kMs; }
constexpr qint64 shown(int frame) { return kShown + frame * 40 * kMs; }

TEST(CanvasContentQueues, OneQueuePerProductionTheEmptyGroupBeingHouse)
{
    Rig rig;
    CanvasRenderer house;
    CanvasRenderer b;
    rig.run([&](CanvasContent &c) {
        c.setGeometry("r", SurfaceGeometry());
        c.setRenderers("r", {&house, &b}, {{&house, "house"}, {&b, "b"}});
        rig.engine->announce("r", "A");
        EXPECT_EQ(c.displayQueueFor("r", "A", QString()), house.sourceQueue("A"));
        EXPECT_EQ(c.displayQueueFor("r", "A", "b"), b.sourceQueue("A"));
        EXPECT_NE(house.sourceQueue("A"), b.sourceQueue("A"));
        EXPECT_EQ(c.displayQueueFor("r", "missing", "b"), nullptr);
        EXPECT_EQ(c.displayQueueFor("nowhere", "A", "b"), nullptr);
    });

    // A renderer wired later gets its production's queues, a second
    // renderer of a production the same ones.
    CanvasRenderer window;
    CanvasRenderer second;
    rig.run([&](CanvasContent &c) {
        c.wireCanvasContentQueues("r", &window, QString());
        c.wireCanvasContentQueues("r", &second, "c");
        c.wireCanvasContentQueues("r", nullptr, "c");
    });
    EXPECT_EQ(window.sourceQueue("A"), house.sourceQueue("A"));
    EXPECT_NE(second.sourceQueue("A"), nullptr);
    EXPECT_NE(second.sourceQueue("A"), b.sourceQueue("A"));
}

// Three productions; reporting stays with the first to ask until it goes,
// then moves to the smallest group left; the last one closes the spans as
// stopped.
TEST(CanvasContentQueues, DroppingProductionsHandsReportingOn)
{
    Rig rig;
    CanvasRenderer house;
    CanvasRenderer z;
    CanvasRenderer b;
    std::shared_ptr<videoengine::FanoutSink> sink;
    rig.run([&](CanvasContent &c) {
        c.setGeometry("r", SurfaceGeometry());
        c.setRenderers("r", {&house, &z, &b}, {{&house, QString()}, {&z, "z"}, {&b, "b"}});
        sink = rig.engine->announce("r", "A");
    });
    const auto play = [&](int first, int count, const QList<CanvasRenderer *> &takers) {
        QList<std::shared_ptr<videoengine::SourceFrameQueue>> queues;
        for (CanvasRenderer *renderer : takers)
            queues << renderer->sourceQueue("A");
        contenttest::play(*sink, queues, media(first), shown(first), count);
    };
    const auto take = [&rig] { return std::exchange(rig.listener->spans, {}); };

    play(0, 3, {&house, &z, &b});
    rig.run([](CanvasContent &c) { c.dropProductionQueues("r", "house"); });
    EXPECT_EQ(take(), std::vector({span("A", "r", media(0), media(3), shown(0), shown(3), SpanEnd::Continues)}));
    EXPECT_EQ(sink->sinkCount(), 2u);

    // "b" reports now, not "z".
    play(3, 3, {&z});
    rig.run([](CanvasContent &c) { c.flushSourceSpans("A", SpanEnd::Finished); });
    EXPECT_TRUE(take().empty());
    play(6, 3, {&b});
    rig.run([](CanvasContent &c) { c.flushSourceSpans("A", SpanEnd::Finished); });
    EXPECT_EQ(take(), std::vector({span("A", "r", media(6), media(9), shown(6), shown(9), SpanEnd::Finished)}));

    // A production that does not report goes without a report.
    play(9, 2, {&z});
    rig.run([](CanvasContent &c) { c.dropProductionQueues("r", "z"); });
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(sink->sinkCount(), 1u);

    play(11, 2, {&b});
    rig.run([](CanvasContent &c) {
        c.dropProductionQueues("r", "b");
        EXPECT_NE(c.displayQueueFor("r", "A", "b"), nullptr) << "asked again, it comes back";
        c.dropProductionQueues("r", "b");
        c.dropProductionQueues("r", "gone");
    });
    EXPECT_EQ(take(), std::vector({span("A", "r", media(11), media(13), shown(11), shown(13), SpanEnd::Stopped)}));
    EXPECT_EQ(sink->sinkCount(), 0u);
}

TEST(CanvasContentQueues, ANewSinkReplacesTheOldPair)
{
    Rig rig;
    CanvasRenderer renderer;
    rig.addCanvas("r", SurfaceGeometry(), QSize(64, 32), {&renderer});
    std::shared_ptr<videoengine::FanoutSink> first;
    rig.run([&](CanvasContent &) { first = rig.engine->announce("r", "A"); });
    const auto old = renderer.sourceQueue("A");
    ASSERT_NE(old, nullptr);
    play(*first, {old}, media(0), shown(0), 3);

    std::shared_ptr<videoengine::FanoutSink> second;
    rig.run([&](CanvasContent &) { second = rig.engine->announce("r", "A", videoengine::SourceFit::Stretch); });
    EXPECT_EQ(rig.listener->spans,
              std::vector({span("A", "r", media(0), media(3), shown(0), shown(3), SpanEnd::Stopped)}));
    EXPECT_EQ(first->sinkCount(), 0u);
    const auto fresh = renderer.sourceQueue("A");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    codec::VideoFrameRef frame = canvastest::solidFrame(16, 16, 16, 128, 128);
    second->push(std::move(frame), shown(4));
    EXPECT_EQ(fresh->depth(), 1);
    EXPECT_EQ(old->depth(), 0);

    // The new pair starts reporting afresh.
    rig.listener->spans.clear();
    play(*second, {fresh}, media(0), shown(0), 2);
    rig.run([](CanvasContent &c) { c.flushSourceSpans("A", SpanEnd::Finished); });
    EXPECT_EQ(rig.listener->spans,
              std::vector({span("A", "r", media(0), media(2), shown(0), shown(2), SpanEnd::Finished)}));
}

TEST(CanvasContentQueues, ALostSourceClearsItsAreasAndIsAskedForAgain)
{
    Rig rig;
    CanvasRenderer renderer;
    rig.addCanvas("c", stripOf({1, 1, 1}), QSize(30, 10), {&renderer});
    rig.run([&](CanvasContent &) { rig.engine->announce("c", "A"); });
    rig.publish(zone("c", "s1"), "A", dissolve(500, 0));
    rig.publish(zone("c", "s3"), "A", dissolve(500, 0));
    rig.engine->take();

    rig.run([&](CanvasContent &c) {
        rig.engine->withdraw("c", "A");
        EXPECT_TRUE(rig.engine->calls.isEmpty()) << "the selection waits until the engine's call returned";
        EXPECT_FALSE(c.canvasHasContent("c"));
    });
    rig.settle();
    EXPECT_EQ(rig.engine->take(), QStringList({"select c idle @0"}));
    EXPECT_EQ(renderer.sourceQueue("A"), nullptr);
    EXPECT_EQ(describe(renderer.stagedLayers()),
              QStringList({"idle:c [0,0 30x10] clip [0,0 10x10] @s1", "idle:c [0,0 30x10] clip [10,0 10x10] @s2",
                           "idle:c [0,0 30x10] clip [20,0 10x10] @s3"}));

    // The requests stayed: the source comes back where it was asked for.
    rig.run([&](CanvasContent &c) {
        rig.engine->announce("c", "A");
        c.reselectSource("A");
    });
    EXPECT_EQ(describe(renderer.stagedLayers()),
              QStringList({"A [0,0 30x10] clip [0,0 10x10] @s1", "idle:c [10,0 10x10] @s2",
                           "A [0,0 30x10] clip [20,0 10x10] @s3"}));
    EXPECT_NE(renderer.sourceQueue("A"), nullptr);
    // One selection per section asked again, in whichever order.
    const QStringList reselected = rig.engine->take();
    ASSERT_EQ(reselected.size(), 2);
    EXPECT_EQ(reselected.last(), "select c A,idle @0");

    // Withdrawn from a canvas it was never fed to, or a canvas without
    // sources, nothing happens.
    rig.run([&](CanvasContent &) {
        rig.engine->withdraw("c", "never");
        rig.engine->withdraw("elsewhere", "A");
    });
    rig.settle();
    EXPECT_TRUE(rig.engine->take().isEmpty());
}

TEST(CanvasContentQueues, ANewSourceBehindWholeCanvasContentLeavesTheLayers)
{
    Rig rig;
    CanvasRenderer renderer;
    rig.addCanvas("r", SurfaceGeometry(), QSize(64, 32), {&renderer});
    rig.publish(canvas("r"), "B");
    // Changed without a refresh: only a refresh shows the new size.
    rig.run([](CanvasContent &c) { c.setCompositingSize("r", QSize(128, 64)); });
    rig.run([&](CanvasContent &) { rig.engine->announce("r", "C"); });
    EXPECT_EQ(describe(renderer.stagedLayers()), QStringList({"B [0,0 64x32] @r"}));
    EXPECT_NE(renderer.sourceQueue("C"), nullptr) << "its queue is handed out all the same";
    rig.run([&](CanvasContent &) { rig.engine->announce("r", "B", videoengine::SourceFit::Repeat); });
    EXPECT_EQ(describe(renderer.stagedLayers()), QStringList({"B [0,0 128x64] @r"}));
    EXPECT_EQ(renderer.stagedLayers().first().fit, 1);
}

TEST(CanvasContentQueues, ScrollSpeedFollowsThePitch)
{
    struct Case
    {
        const char *name;
        SurfaceGeometry geometry;
        double pxPerMs;
    };
    const Case cases[] = {
        {"10 mm pitch", stripOf({2}, 10.0), 0.05},
        {"rectangular canvas", SurfaceGeometry(), 0.5},
        {"strip without pitch", stripOf({2}, 0.0), 0.5},
    };
    for (const Case &c : cases) {
        Rig rig;
        CanvasRenderer renderer;
        rig.addCanvas("c", c.geometry, QSize(20, 10), {&renderer});
        rig.run([&](CanvasContent &) { rig.engine->announce("c", "A", videoengine::SourceFit::Repeat, 500.0); });
        rig.publish(canvas("c"), "A");
        rig.publish(zone("c", "s1"), "A");
        const QList<video::CanvasLayer> layers = renderer.stagedLayers();
        ASSERT_EQ(layers.size(), 1) << c.name;
        EXPECT_EQ(layers.first().source, "A") << c.name;
        EXPECT_DOUBLE_EQ(layers.first().scroll, c.pxPerMs) << c.name;
        EXPECT_EQ(layers.first().fit, 1) << c.name;
    }
}

TEST(CanvasContentQueues, QueueDepthsApplyToEveryQueue)
{
    Rig rig;
    CanvasRenderer one;
    CanvasRenderer two;
    rig.addCanvas("one", SurfaceGeometry(), QSize(64, 32), {&one});
    rig.addCanvas("two", SurfaceGeometry(), QSize(64, 32), {&two});
    rig.run([&](CanvasContent &) {
        rig.engine->announce("one", "A");
        rig.engine->announce("two", "A");
    });
    const auto depths = [&] {
        return QList<int>{one.sourceQueue("A")->maxDepth(), one.sourceQueue(idleOf("one"))->maxDepth(),
                          two.sourceQueue("A")->maxDepth()};
    };
    EXPECT_EQ(depths(), QList<int>({3, 3, 3}));
    rig.run([](CanvasContent &c) { c.setQueueDepths({{"one", 6}, {"two", 1}}); });
    EXPECT_EQ(depths(), QList<int>({6, 6, 1}));
    rig.run([](CanvasContent &c) { c.setQueueDepths({{"two", 2}}); });
    EXPECT_EQ(depths(), QList<int>({3, 3, 2}));
    rig.run([](CanvasContent &c) { EXPECT_EQ(c.queueDepthOf("unknown"), 3); });
}

} // namespace
