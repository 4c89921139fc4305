// The heartbeat's grid, rate cap and sync-offer delay as tables, then a
// running scene: counters, sync offers, slot order and the stall hook.
#include "modules/video/runtime/CanvasCompositor.h"
#include "tests/modules/video/compositor/CompositorRig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Scene = video::detail::CompositorScene;
using namespace compositortest;
constexpr qint64 kP = 16'666'666;
constexpr qint64 kMs = 1'000'000;

TEST(HeartbeatRules, PeriodAndRateCap)
{
    struct Case
    {
        qint64 renderer;
        int rate;
        qint64 period;
    };
    const Case cases[] = {
        {kP, 0, kP},
        {kP, -1, kP},
        {kP, 25, 40'000'000},
        {kP, 60, kP},
        {kP, 120, kP},
        {0, 0, kP},         // no renderer, or one that answers below 1
        {-5, 25, 40'000'000},
        {kP, 2'000'000'000, kP}, // a cap of 0 ns leaves the period
    };
    for (const Case &c : cases)
        EXPECT_EQ(Scene::heartbeatPeriodNs(c.renderer, c.rate), c.period) << c.renderer << " @ " << c.rate;
}

TEST(HeartbeatRules, GridKeepsItsPhaseAndDropsMissedPoints)
{
    struct Case
    {
        qint64 now;
        qint64 anchor;
        qint64 next;
        int delayMs;
    };
    const qint64 a = 1'000 * kMs;
    const Case cases[] = {
        {a, a, a + kP, 17},                        // on time
        {a + kP / 2, a, a + kP, 8},                // half a period late: grid kept
        {a + 2 * kP, a, a + kP, 0},                // exactly two periods late: grid kept, fire at once
        {a + 5 * kP / 2, a, a + 3 * kP, 8},        // 2.5 late: next grid point after now
        {a - 3 * kP, a, a - 3 * kP + kP, 17},      // the grid ahead by three periods: re-anchored
        {a + 10 * kP, a, a + 11 * kP, 17},
    };
    for (const Case &c : cases) {
        const qint64 next = Scene::nextGridPointNs(c.now, c.anchor, kP);
        EXPECT_EQ(next, c.next) << (c.now - c.anchor);
        EXPECT_EQ(Scene::heartbeatDelayMs(next, c.now), c.delayMs) << (c.now - c.anchor);
    }
}

TEST(HeartbeatRules, SyncOfferLandsTwoMillisecondsEarlyAndAtMostInATenthOfASecond)
{
    struct Case
    {
        qint64 ahead;
        int delayMs;
    };
    const Case cases[] = {
        {50 * kMs, 48}, {500 * kMs, 100}, {5 * kMs / 2, 0}, {-kMs, 0}, {102 * kMs, 100}, {101 * kMs, 99}, {0, 0},
    };
    const qint64 now = 7 * 1'000 * kMs;
    for (const Case &c : cases)
        EXPECT_EQ(Scene::syncOfferDelayMs(now + c.ahead, now), c.delayMs) << c.ahead;
}

TEST(RunningScene, TicksRenderOnlyFramesAndServesEachFoldedChangeWithOneSyncedFrame)
{
    CanvasCompositor compositor(QStringLiteral("main"), bandScene());
    ASSERT_TRUE(compositor.isValid()) << compositor.lastError().toStdString();
    Scene &scene = compositor.sceneForTest();
    EXPECT_EQ(scene.preWarmFrames(), 3);
    EXPECT_LE(scene.framesStarted(), scene.heartbeatTicks());

    waitFrames(compositor, 30);
    EXPECT_GE(scene.heartbeatTicks(), 30u);
    EXPECT_GE(scene.renderOnlyFrames(), 1u);
    EXPECT_GT(compositor.lastFrameCostNs(), 0);

    // Let pending offers settle, then fold two changes into one offer.
    waitFrames(compositor, 5);
    const quint64 synced = scene.syncedFrames();
    compositor.setSceneProperty(QStringLiteral("band"), QColor(Qt::green));
    compositor.setSceneProperty(QStringLiteral("band"), QColor(Qt::blue));
    waitUntil([&] { return scene.syncedFrames() > synced; });
    waitFrames(compositor, 10);
    EXPECT_EQ(scene.syncedFrames(), synced + 1);
    EXPECT_EQ(qBlue(pixel(compositor, 10, 10)), 255);
}

TEST(RunningScene, RendersTheSlotsInTurnAndPublishesThemOldestFirst)
{
    LiveClock clock;
    CanvasCompositor compositor(QStringLiteral("main"), bandScene());
    ASSERT_TRUE(compositor.isValid());
    clock.drive(compositor);
    compositor.setTextureRingDepth(3);
    waitUntil([&] { return compositor.sceneForTest().slotCount() == 3; });
    waitFrames(compositor, 6);
    // A snapshot between entering a slot and publishing it holds two.
    Scene::RingSnapshot snapshot;
    waitUntil([&] {
        snapshot = compositor.sceneForTest().ringSnapshot();
        return snapshot.publishedSlots.size() == 3;
    });
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(snapshot.publishedSlots[i], (snapshot.publishedSlots[i - 1] + 1) % 3);
        EXPECT_GT(snapshot.publishedStamps[i], snapshot.publishedStamps[i - 1]);
    }
}

// The depth and the rate are written here while the render thread reads
// them every tick (a race the thread sanitizer reports unless both sides
// use atomics).
TEST(RunningScene, DepthAndRateChangeWhileTheHeartbeatReadsThem)
{
    LiveClock clock;
    CanvasCompositor compositor(QStringLiteral("main"), bandScene());
    ASSERT_TRUE(compositor.isValid());
    clock.drive(compositor);
    for (int round = 0; round < 6; ++round) {
        compositor.setTextureRingDepth(1 + round % 3);
        compositor.setPresentationRate(round % 2 == 0 ? 30 : 0);
        waitFrames(compositor, 2);
    }
    compositor.setTextureRingDepth(2);
    waitUntil([&] { return compositor.sceneForTest().slotCount() == 2; });
    EXPECT_EQ(compositor.textureRingDepth(), 2);
    EXPECT_TRUE(compositor.ringRebuildError().isEmpty());
}

TEST(RunningScene, AStallDelaysOneFrameAndTheHeartbeatCatchesUp)
{
    CanvasCompositor compositor(QStringLiteral("main"), bandScene());
    ASSERT_TRUE(compositor.isValid());
    waitFrames(compositor, 3);
    FrameCosts costs(compositor);
    waitFrames(compositor, 2);
    const quint64 ticks = compositor.sceneForTest().heartbeatTicks();
    compositor.sceneForTest().setDebugStallMs(30);
    waitFrames(compositor, 8);
    // The tick read above may have been under way.
    EXPECT_GE(compositor.sceneForTest().heartbeatTicks(), ticks + 7);
    // Only the frame that took the stall carries it; the others are far
    // cheaper, even on a busy machine.
    std::vector<qint64> seen = costs.costs();
    ASSERT_GE(seen.size(), 8u);
    EXPECT_GE(*std::max_element(seen.begin(), seen.end()), 30 * kMs);
    std::nth_element(seen.begin(), seen.begin() + seen.size() / 2, seen.end());
    EXPECT_LT(seen[seen.size() / 2], 30 * kMs);
}

} // namespace
