// Surface taps on a real compositor: the platform's filler, which cannot
// lend, and a double filler that completes on a thread of its own.
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/SurfaceFiller.h"
#include "tests/modules/video/compositor/CompositorRig.h"
#include "tests/modules/video/runtime/MessageCapture.h"
#include "tests/modules/video/taps/TapSinks.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using taptest::SurfaceSink;
using namespace compositortest;

// Completes every fill on a thread of its own, as a GPU completion would.
class ThreadedFiller final : public video::detail::SurfaceFiller
{
public:
    ~ThreadedFiller() override { release(); }
    bool begin(QRhi *, QRhiCommandBuffer *, QRhiTexture *source, const Fill &fill) override
    {
        if (!source || !fill.onFilled)
            return false;
        m_threads.emplace_back([fill] { fill.onFilled(fill.surface); });
        return true;
    }
    bool finish(QRhi *, QRhiTexture *, const Fill &) override { return true; }
    void release() override
    {
        for (std::thread &t : m_threads)
            t.join();
        m_threads.clear();
    }

private:
    std::vector<std::thread> m_threads;
};

int unavailableWarnings(const MessageCapture &messages)
{
    int count = 0;
    for (const auto &m : messages.on(QStringLiteral("hvx.av.compositor")))
        count += m.text == QStringLiteral("surface lending unavailable on this platform/surface");
    return count;
}

class SurfaceTaps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        compositor = std::make_unique<CanvasCompositor>(QStringLiteral("surfaces"), bandScene());
        ASSERT_TRUE(compositor->isValid());
        clock.drive(*compositor);
    }
    LiveClock clock;
    std::unique_ptr<CanvasCompositor> compositor;
};

TEST_F(SurfaceTaps, PlatformFillerGivesEverySurfaceBackAndWarnsOncePerTap)
{
    MessageCapture messages;
    auto lending = std::make_shared<SurfaceSink>();
    auto other = std::make_shared<SurfaceSink>();
    auto idle = std::make_shared<SurfaceSink>();
    idle->wants = false;
    compositor->addSurfaceTap(lending, 0);
    compositor->addSurfaceTap(other, 0);
    compositor->addSurfaceTap(idle, 0);
    waitUntil([&] { return lending->returned.load() >= 3 && other->returned.load() >= 3; });
    waitFrames(*compositor, 1);
    EXPECT_EQ(compositor->debugSurfaceTapCount(), 3);
    EXPECT_EQ(lending->lent.load(), lending->returned.load());
    EXPECT_EQ(idle->lent.load(), 0);
    EXPECT_EQ(compositor->debugSurfaceSubmitCount(), 0);
    EXPECT_EQ(unavailableWarnings(messages), 2);

    // A sink with nothing to lend keeps being asked; nothing comes back.
    other->hasSurface = false;
    const int returned = other->returned.load();
    const int asked = other->lent.load();
    waitFrames(*compositor, 3);
    EXPECT_GT(other->lent.load(), asked);
    EXPECT_EQ(other->returned.load(), returned);

    compositor->removeSurfaceTap(lending);
    compositor->removeSurfaceTap(std::make_shared<SurfaceSink>());
    waitFrames(*compositor, 2);
    EXPECT_EQ(compositor->debugSurfaceTapCount(), 2);
}

TEST_F(SurfaceTaps, ReAddingChangesTheRateOfTheOneTap)
{
    auto sink = std::make_shared<SurfaceSink>();
    compositor->addSurfaceTap(sink, 30);
    waitFrames(*compositor, 2);
    EXPECT_EQ(compositor->sceneForTest().debugSurfaceTapPeriods(), std::vector<qint64>{33'333'333});
    compositor->addSurfaceTap(sink, 60);
    waitFrames(*compositor, 2);
    EXPECT_EQ(compositor->sceneForTest().debugSurfaceTapPeriods(), std::vector<qint64>{16'666'666});
    EXPECT_EQ(compositor->debugSurfaceTapCount(), 1);
}

TEST_F(SurfaceTaps, FilledSurfacesCarryTheTickTimeAndRemovalWaitsForThem)
{
    compositor->sceneForTest().setSurfaceFillerFactoryForTest([] { return std::make_unique<ThreadedFiller>(); });
    auto sink = std::make_shared<SurfaceSink>();
    compositor->addSurfaceTap(sink, 0);
    waitUntil([&] { return compositor->debugSurfaceSubmitCount() >= 5; });
    compositor->removeSurfaceTap(sink);
    waitFrames(*compositor, 2);
    EXPECT_EQ(compositor->debugSurfaceTapCount(), 0);
    // Every lent surface came back filled, none unfilled, each with its
    // own tick's time.
    const auto stamps = sink->submitted();
    EXPECT_EQ(qint64(stamps.size()), compositor->debugSurfaceSubmitCount());
    EXPECT_EQ(int(stamps.size()), sink->lent.load());
    EXPECT_EQ(sink->returned.load(), 0);
    auto sorted = stamps;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_GT(sorted.front(), 0);
}

} // namespace

namespace {

TEST(SurfaceTapsOnDeviceLoss, EveryTapIsRetiredAndFrameTapsStopDelivering)
{
    using namespace compositortest;
    CanvasCompositor compositor(QStringLiteral("lost"), bandScene());
    LiveClock clock;
    clock.drive(compositor);
    auto surfaces = std::make_shared<SurfaceSink>();
    auto frames = std::make_shared<taptest::RecordingSink>();
    compositor.addSurfaceTap(surfaces, 0);
    compositor.addProgramSink(frames);
    waitUntil([&] { return compositor.debugSurfaceTapCount() == 1 && frames->count() >= 2; });

    compositor.sceneForTest().setDebugForceDeviceLost(true);
    waitUntil([&] { return compositor.debugSurfaceTapCount() == 0; });
    EXPECT_EQ(surfaces->retired.load(), 1);
    // A readback already handed to the delivery thread may still land (the
    // one being delivered and the one waiting behind it); nothing read back
    // after the loss does, where a live tap would deliver a frame per tick.
    const int atLoss = frames->count();
    for (int i = 0; i < 40; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_LE(frames->count(), atLoss + 2);
}

} // namespace
