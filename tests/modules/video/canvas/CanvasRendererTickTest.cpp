// The renderer's state machine, ticked by beginTick/finishTick without a
// scene: staged state and areas, due frames, transitions and reports.
#include "modules/video/runtime/CanvasRenderer.h"

#include "engine/videoengine/SourceFrameQueue.h"
#include "modules/video/runtime/FieldDeinterlacer.h"
#include "modules/video/runtime/YuvVideoMaterial.h"
#include "tests/modules/video/canvas/RendererRig.h"
#include "tests/modules/video/runtime/MessageCapture.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

namespace {

using namespace canvastest;

TEST_F(RendererTicks, MediaClockFollowsTheTest)
{
    EXPECT_EQ(tick(5 * kMs), 5 * kMs);
    EXPECT_EQ(tick(1234 * kMs + 7), 1234 * kMs + 7);
}

TEST_F(RendererTicks, DueFrameChoiceAndLateCounts)
{
    struct Case
    {
        const char *name;
        std::vector<qint64> offsetsMs; // entries relative to the tick
        int presented;
        int late;
        int depthAfterTake;
    };
    const Case cases[] = {
        {"empty queue", {}, 0, 0, 0},
        {"only future entries", {10, 20}, 0, 0, 2},
        {"newest due entry wins", {-40, -20, -5, 10}, 1, 2, 1},
        {"one due entry", {0}, 1, 0, 0},
    };
    qint64 now = 10'000 * kMs;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        renderer.setLayers({layer(QString::fromLatin1(c.name))});
        auto queue = source(QString::fromLatin1(c.name));
        for (qint64 offset : c.offsetsMs)
            picture(QString::fromLatin1(c.name), now + offset * kMs);
        const int presented = renderer.framesPresented();
        const int late = renderer.framesLate();
        tick(now);
        EXPECT_EQ(renderer.framesPresented() - presented, c.presented);
        EXPECT_EQ(renderer.framesLate() - late, c.late);
        EXPECT_EQ(queue->depth(), c.depthAfterTake);
        // Nothing new: the next tick counts nothing.
        tick(now + kMs);
        EXPECT_EQ(renderer.framesPresented() - presented, c.presented);
        EXPECT_EQ(renderer.framesLate() - late, c.late);
        now += 1000 * kMs;
    }
}

TEST_F(RendererTicks, FieldsReuseTheFirstUploadAndAFlushResetsTheHistory)
{
    renderer.setLayers({layer("i")});
    auto queue = source("i");
    codec::VideoFrameRef interlaced = canvastest::solidFrame(16, 16, 81, 90, 240);
    interlaced.fieldScan = {codec::FieldScan::Mode::Bob, true, 20 * kMs};
    queue->push(std::move(interlaced), 100 * kMs);

    tick(105 * kMs);
    const CanvasRenderer::LayerState &state = *renderer.layerStates().find("i");
    ASSERT_TRUE(state.material && state.material->deinterlacer());
    EXPECT_EQ(state.material->deinterlacer()->field(), 0); // first field of a top-first frame
    EXPECT_TRUE(state.material->deinterlacer()->needsIngest());
    EXPECT_EQ(renderer.framesPresented(), 1);
    const std::uint64_t sequence = state.lastFieldFrame;

    tick(125 * kMs);
    EXPECT_EQ(renderer.layerStates().find("i")->material->deinterlacer()->field(), 1);
    EXPECT_EQ(renderer.layerStates().find("i")->lastFieldFrame, sequence);
    EXPECT_EQ(renderer.framesPresented(), 2);
    EXPECT_EQ(renderer.layerStates().find("i")->frameSize, QSize(16, 16));

    queue->flush();
    codec::VideoFrameRef next = canvastest::solidFrame(16, 16, 81, 90, 240);
    next.fieldScan = {codec::FieldScan::Mode::Bob, true, 20 * kMs};
    queue->push(std::move(next), 200 * kMs);
    tick(205 * kMs);
    EXPECT_EQ(renderer.layerStates().find("i")->seenFlushes, queue->flushCount());
    EXPECT_EQ(renderer.framesPresented(), 3);
}

TEST_F(RendererTicks, DecodePathChangeWarnsOnce)
{
    MessageCapture messages;
    renderer.setLayers({layer("a")});
    auto queue = source("a");
    queue->push(canvastest::makeFrame(AV_PIX_FMT_YUV420P, 16, 16), 10 * kMs);
    tick(10 * kMs);
    queue->push(canvastest::makeFrame(AV_PIX_FMT_RGB24, 16, 16), 20 * kMs);
    tick(20 * kMs);
    queue->push(canvastest::makeFrame(AV_PIX_FMT_YUV420P, 16, 16), 30 * kMs);
    tick(30 * kMs);
    queue->push(canvastest::makeFrame(AV_PIX_FMT_RGB24, 16, 16), 40 * kMs);
    tick(40 * kMs);
    EXPECT_EQ(count(messages, "hvx.av.render", "decode path changed for a: Direct -> Converted"), 1);
    EXPECT_EQ(count(messages, "hvx.av.render", "decode path changed"), 1);
    EXPECT_EQ(renderer.framesPresented(), 4);
}

// A dissolve from a to b in area k, b's first picture at `pictureAtMs`
// (never when negative), due at `dueMs`.
struct StartCase
{
    const char *name;
    qint64 dueMs;
    qint64 pictureAtMs;
    qint64 startMs; // -1: not started by the last tick
    int startedLate;
    qint64 slipMs;
    bool gaveUp;
};

TEST_F(RendererTicks, TransitionStarts)
{
    const StartCase cases[] = {
        {"timed, picture there", 1000, 0, 1000, 0, 0, false},
        {"timed, picture 300 ms late", 1000, 1300, 1300, 1, 300, false},
        {"untimed, picture late", 0, 500, 500, 0, 0, false},
        {"never a picture", 1000, -1, 2000, 1, 1000, true},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        MediaClock clock; // media time never runs backwards
        CanvasRenderer fresh;
        fresh.setClockService(&clock.service());
        fresh.setCanvasSize(QSize(1920, 1080));
        MessageCapture messages;
        auto a = std::make_shared<videoengine::SourceFrameQueue>(8);
        auto b = std::make_shared<videoengine::SourceFrameQueue>(8);
        fresh.setSourceQueue("a", a);
        fresh.setSourceQueue("b", b);
        a->push(canvastest::solidFrame(16, 16, 81, 90, 240), 0);
        const auto step = [&](qint64 ms) {
            clock.set(ms * kMs);
            fresh.beginTick();
            fresh.finishTick();
        };
        fresh.setLayers({layer("a", "k")});
        step(0);
        step(16); // a past finishTick: the cut below holds nothing
        fresh.setLayers({switching(layer("b", "k"), "a", transitions::TransitionSpec::Dissolve, 500 * kMs,
                                   c.dueMs * kMs)});
        bool pushed = false;
        for (qint64 ms = 20; ms <= 2500; ms += 20) {
            if (c.pictureAtMs >= 0 && !pushed && ms >= c.pictureAtMs) {
                b->push(canvastest::solidFrame(16, 16, 41, 240, 110), 0);
                pushed = true;
            }
            step(ms);
            const auto &t = fresh.areas().find("k")->transition;
            if (!t)
                break;
            if (t->startNs >= 0) {
                EXPECT_EQ(t->startNs, c.startMs * kMs);
                EXPECT_EQ(t->gaveUp, c.gaveUp);
                break;
            }
        }
        EXPECT_EQ(fresh.transitionsStartedLate(), c.startedLate);
        EXPECT_EQ(fresh.lastTransitionSlipNs(), c.slipMs * kMs);
        EXPECT_EQ(count(messages, "hvx.av.cadence", "transition into \"b\" gave up waiting for its first frame"), c.gaveUp ? 1 : 0);
    }
}

TEST_F(RendererTicks, StallResumesATransitionUnlessItOutlastsTheGap)
{
    struct Case
    {
        qint64 durationMs;
        bool moved;
    };
    for (const Case c : {Case{500, true}, Case{1000, false}}) {
        SCOPED_TRACE(c.durationMs);
        MediaClock clock; // media time never runs backwards
        CanvasRenderer fresh;
        fresh.setClockService(&clock.service());
        fresh.setCanvasSize(QSize(1920, 1080));
        MessageCapture messages;
        for (const char *id : {"a", "b"}) {
            auto q = std::make_shared<videoengine::SourceFrameQueue>(8);
            q->push(canvastest::solidFrame(16, 16, 81, 90, 240), 0);
            fresh.setSourceQueue(id, q);
        }
        const auto step = [&](qint64 ns) {
            clock.set(ns);
            fresh.beginTick();
            fresh.finishTick();
        };
        constexpr qint64 period = 16'666'666;
        fresh.setLayers({layer("a", "k")});
        qint64 t = 1000 * kMs;
        step(t);
        fresh.setLayers({switching(layer("b", "k"), "a", transitions::TransitionSpec::Dissolve,
                                   c.durationMs * kMs)});
        step(t += period);
        const qint64 start = fresh.areas().find("k")->transition->startNs;
        ASSERT_EQ(start, t);
        // Ticks every period for 200 ms (12 periods), then one 600 ms later.
        qint64 last = t;
        for (int i = 0; i < 12; ++i)
            step(last += period);
        const qint64 late = last + 600 * kMs;
        step(late);
        const auto &tr = fresh.areas().find("k")->transition;
        ASSERT_TRUE(tr);
        if (c.moved) {
            EXPECT_EQ(tr->startNs, late - (last - start) - period);
            EXPECT_EQ(fresh.transitionsStalled(), 1);
            EXPECT_EQ(fresh.lastTransitionStallNs(), 600 * kMs);
            EXPECT_EQ(count(messages, "hvx.av.cadence", "transition into \"b\" resumed after a 600 ms render stall"), 1);
        } else {
            EXPECT_EQ(tr->startNs, start);
            EXPECT_EQ(fresh.transitionsStalled(), 0);
        }
    }
}

TEST_F(RendererTicks, FinishTickAfterAServedFrameDoesNothing)
{
    renderer.setLayers({layer("a")});
    source("a");
    picture("a", 0);
    frame(10 * kMs);
    EXPECT_EQ(renderer.framesPresented(), 1);
    picture("a", 5 * kMs);
    renderer.finishTick(); // the frame already served this request
    EXPECT_EQ(renderer.framesPresented(), 1);
    EXPECT_EQ(renderer.frameNs(), 10 * kMs);
}

TEST_F(RendererTicks, StatsChangeOncePerTick)
{
    QSignalSpy stats(&renderer, &CanvasRenderer::statsChanged);
    renderer.setLayers({layer("a"), layer("b")});
    source("a");
    source("b");
    picture("a", 0);
    picture("b", 0);
    tick(kMs);
    EXPECT_EQ(stats.count(), 1); // two frames presented, one notification
    tick(2 * kMs);
    EXPECT_EQ(stats.count(), 2); // the queue depth fell
    tick(3 * kMs);
    EXPECT_EQ(stats.count(), 2);
}

} // namespace
