#include "tests/modules/video/content/ContentRig.h"

namespace {

using namespace contenttest;
using timeline::SpanEnd;

constexpr qint64 kShown = 5 * kSecond; // when frame 0 is shown

// Frame i of a source: media i × 40 ms, shown at kShown + i × 40 ms.
constexpr qint64 media(int frame) { return frame * 40 * kMs; }
constexpr qint64 shown(int frame) { return kShown + frame * 40 * kMs; }

// Two productions of canvas "r" showing source A: the house renderer and
// the renderer of group "b".
struct TwoProductions
{
    TwoProductions()
    {
        rig.run([this](CanvasContent &c) {
            c.setGeometry("r", SurfaceGeometry());
            c.setCompositingSize("r", QSize(64, 32));
            c.setRenderers("r", {&house, &other}, {{&house, QString()}, {&other, "b"}});
            c.attachCanvas(engine::CanvasConfig{"r", QSize(64, 32)});
            sink = rig.engine->announce("r", "A");
        });
    }
    // Frames first..first+count-1 into the sink, taken by the given renderers.
    void play(int first, int count, const QList<CanvasRenderer *> &takers)
    {
        QList<std::shared_ptr<videoengine::SourceFrameQueue>> queues;
        for (CanvasRenderer *renderer : takers)
            queues << renderer->sourceQueue("A");
        contenttest::play(*sink, queues, media(first), shown(first), count);
    }
    std::vector<Listener::Span> take() { return std::exchange(rig.listener->spans, {}); }

    Rig rig;
    CanvasRenderer house;
    CanvasRenderer other;
    std::shared_ptr<videoengine::FanoutSink> sink;
};

TEST(CanvasContentSpans, TwoProductionsReportEachStretchOnce)
{
    TwoProductions p;
    ASSERT_NE(p.house.sourceQueue("A"), p.other.sourceQueue("A"));

    p.play(0, 5, {&p.house, &p.other});
    p.rig.run([](CanvasContent &c) { c.drainPresentedSpans(c.nowNs()); });
    EXPECT_TRUE(p.take().empty()) << "spans still open";
    p.rig.run([](CanvasContent &c) { c.flushSourceSpans("A", SpanEnd::Finished); });
    EXPECT_EQ(p.take(), std::vector({span("A", "r", media(0), media(5), shown(0), shown(5), SpanEnd::Finished)}));

    // The house production goes while "b" has shown two frames more:
    // house reports up to its end, "b" only what came after.
    p.play(5, 5, {&p.house, &p.other});
    p.play(10, 2, {&p.other});
    p.rig.run([](CanvasContent &c) { c.dropProductionQueues("r", QString()); });
    EXPECT_EQ(p.take(), std::vector({span("A", "r", media(5), media(10), shown(5), shown(10), SpanEnd::Continues),
                                     span("A", "r", media(10), media(12), shown(10), shown(12), SpanEnd::Continues)}));
    EXPECT_EQ(p.sink->sinkCount(), 1u) << "the dropped queue no longer gets frames";

    p.play(12, 3, {&p.other});
    p.rig.run([](CanvasContent &c) { c.closeAllPresentedSpans(SpanEnd::Stopped); });
    EXPECT_EQ(p.take(), std::vector({span("A", "r", media(12), media(15), shown(12), shown(15), SpanEnd::Stopped)}));
}

TEST(CanvasContentSpans, PositionsComeFromTheReporterAndOnlyOncePresented)
{
    TwoProductions p;
    p.play(0, 3, {&p.other});
    p.rig.run([](CanvasContent &c) { c.emitPresentedPositions(); });
    EXPECT_TRUE(p.rig.listener->positions.isEmpty()) << "the reporting house queue presented nothing yet";

    p.play(3, 2, {&p.house, &p.other});
    p.play(5, 1, {&p.other});
    p.rig.run([](CanvasContent &c) { c.emitPresentedPositions(); });
    EXPECT_EQ(p.rig.listener->positions, (QHash<QString, qint64>{{"A", media(4)}}));

    // A source on two canvases reports the first canvas (by id) that
    // presented it.
    CanvasRenderer early;
    p.rig.run([&](CanvasContent &c) {
        c.setRenderers("a", {&early}, {});
        c.attachCanvas(engine::CanvasConfig{"a", QSize(64, 32)});
    });
    std::shared_ptr<videoengine::FanoutSink> onA;
    p.rig.run([&](CanvasContent &) { onA = p.rig.engine->announce("a", "A"); });
    contenttest::play(*onA, {early.sourceQueue("A")}, 7 * kSecond, kShown, 1);
    p.rig.run([](CanvasContent &c) { c.emitPresentedPositions(); });
    EXPECT_EQ(p.rig.listener->positions.value("A"), 7 * kSecond);
    EXPECT_FALSE(p.rig.listener->positions.contains(idleOf("a")));
}

TEST(CanvasContentSpans, FlushReportsAtOnceOnEveryCanvas)
{
    Rig rig;
    CanvasRenderer left;
    CanvasRenderer right;
    CanvasRenderer bystander;
    rig.addCanvas("left", SurfaceGeometry(), QSize(64, 32), {&left});
    rig.addCanvas("right", SurfaceGeometry(), QSize(64, 32), {&right});
    rig.addCanvas("quiet", SurfaceGeometry(), QSize(64, 32), {&bystander});
    std::shared_ptr<videoengine::FanoutSink> a;
    std::shared_ptr<videoengine::FanoutSink> b;
    rig.run([&](CanvasContent &) {
        a = rig.engine->announce("left", "A");
        b = rig.engine->announce("right", "A");
        // A source no renderer ever asked a queue for.
        rig.engine->announce("nowhere", "A");
    });
    play(*a, {left.sourceQueue("A")}, 0, kShown, 3);
    play(*b, {right.sourceQueue("A")}, kSecond, kShown, 2);
    rig.run([](CanvasContent &c) {
        c.flushSourceSpans("A", SpanEnd::Finished);
        c.closeAndReportSpans("nowhere", "A", SpanEnd::Stopped);
    });
    std::vector<Listener::Span> spans = rig.listener->spans;
    std::sort(spans.begin(), spans.end(), [](const auto &x, const auto &y) { return x.canvas < y.canvas; });
    EXPECT_EQ(spans, std::vector({span("A", "left", 0, media(3), kShown, shown(3), SpanEnd::Finished),
                                  span("A", "right", kSecond, kSecond + media(2), kShown, shown(2), SpanEnd::Finished)}));
}

// The poll reads the media clock: a span whose pictures stopped coming is
// ended as stalled once the clock has moved on.
TEST(CanvasContentSpans, DrainsAtTheClocksTime)
{
    TwoProductions p;
    p.play(0, 3, {&p.house});
    p.rig.run([](CanvasContent &c) {
        EXPECT_EQ(c.nowNs(), kShown);
        c.drainPresentedSpans(c.nowNs());
    });
    EXPECT_TRUE(p.take().empty());
    p.rig.clock.set(6 * kSecond);
    p.rig.run([](CanvasContent &c) {
        EXPECT_EQ(c.nowNs(), 6 * kSecond);
        c.drainPresentedSpans(c.nowNs());
    });
    EXPECT_EQ(p.take(), std::vector({span("A", "r", 0, media(3), kShown, shown(3), SpanEnd::Stalled)}));
}

} // namespace
