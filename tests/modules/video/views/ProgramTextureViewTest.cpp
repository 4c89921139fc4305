// The program texture view: placement as a table, then views in windows on
// the virtual display showing a real compositor through the CPU path, their
// statistics, provider-only views and the hand-off of their resources.
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasWindow.h"
#include "modules/video/runtime/ProgramTextureView.h"
#include "tests/modules/video/views/ViewRig.h"

#include <QQuickView>

#include <gtest/gtest.h>

namespace {

using programimage::OutputFit;
using namespace compositortest;
using namespace viewtest;

TEST(FitPlacement, Table)
{
    struct Case
    {
        const char *name;
        OutputFit fit;
        QSizeF content;
        double w, h, ratio;
        std::optional<QRectF> target;
        QRectF source;
    };
    const QSizeF hd(1920, 1080);
    const QSizeF unset(0, 0);
    const Case cases[] = {
        {"fit", OutputFit::Fit, hd, 960, 1080, 1, QRectF(0, 270, 960, 540), QRectF(0, 0, 1920, 1080)},
        {"fill", OutputFit::Fill, hd, 960, 1080, 1, QRectF(0, 0, 960, 1080), QRectF(480, 0, 960, 1080)},
        {"native", OutputFit::Native, hd, 960, 1080, 1, QRectF(0, 0, 960, 1080), QRectF(480, 0, 960, 1080)},
        {"any other value fills", static_cast<OutputFit>(7), hd, 960, 1080, 1, QRectF(0, 0, 960, 1080),
         QRectF(480, 0, 960, 1080)},
        {"native, smaller content bordered", OutputFit::Native, QSizeF(640, 360), 960, 1080, 1,
         QRectF(160, 360, 640, 360), QRectF(0, 0, 640, 360)},
        {"unset content, fit", OutputFit::Fit, unset, 960, 1080, 1, QRectF(0, 0, 960, 1080), QRectF(0, 0, 960, 1080)},
        {"unset content, fill", OutputFit::Fill, unset, 960, 1080, 1, QRectF(0, 0, 960, 1080),
         QRectF(0, 0, 960, 1080)},
        {"unset content, native", OutputFit::Native, unset, 960, 1080, 1, QRectF(0, 0, 960, 1080),
         QRectF(0, 0, 960, 1080)},
        {"unset content, native at ratio 2", OutputFit::Native, unset, 960, 1080, 2, QRectF(240, 270, 480, 540),
         QRectF(0, 0, 960, 1080)},
        {"content -1 x -1 is unset", OutputFit::Fit, QSizeF(-1, -1), 400, 300, 1, QRectF(0, 0, 400, 300),
         QRectF(0, 0, 400, 300)},
        {"zero ratio counts as 1", OutputFit::Fit, hd, 960, 540, 0, QRectF(0, 0, 960, 540), QRectF(0, 0, 1920, 1080)},
        {"no item", OutputFit::Fit, hd, 0, 1080, 1, std::nullopt, {}},
        {"item never synced", OutputFit::Fit, unset, -1, -1, 1, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto placement = ProgramTextureView::fitPlacement(c.fit, c.content, c.w, c.h, c.ratio);
        ASSERT_EQ(placement.has_value(), c.target.has_value());
        if (!placement)
            continue;
        EXPECT_EQ(placement->target, *c.target);
        EXPECT_EQ(placement->source, c.source);
    }
}

TEST(ProgramTextureView, SettingsReadBackAsWritten)
{
    ProgramTextureView view(nullptr);
    EXPECT_EQ(view.fitMode(), OutputFit::Native);
    EXPECT_EQ(view.contentSize(), QSize(0, 0));
    EXPECT_EQ(view.selectionTime(), std::numeric_limits<qint64>::max());
    for (const QSize size : {QSize(1920, 1080), QSize(-1, -1), QSize(7, 0), QSize(65535, 2)}) {
        view.setContentSize(size);
        EXPECT_EQ(view.contentSize(), size);
    }
    view.setFitMode(OutputFit::Fill);
    EXPECT_EQ(view.fitMode(), OutputFit::Fill);
}

class ViewsOnCompositor : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        compositor = new CanvasCompositor(QStringLiteral("views"), bandsScene());
        clock = new LiveClock;
        clock->drive(*compositor);
    }
    static void TearDownTestSuite()
    {
        delete compositor;
        delete clock;
    }
    static inline CanvasCompositor *compositor = nullptr;
    static inline LiveClock *clock = nullptr;
};

TEST_F(ViewsOnCompositor, EachFitModePutsTheBandsWhereThePlacementSays)
{
    ASSERT_TRUE(compositor->isValid());
    CanvasWindow window(QStringLiteral("fit"), CanvasWindow::Mode::Floating, nullptr, QStringLiteral("Fit"),
                        QSize(960, 1080), compositor);
    window.setContentSize(QSize(1920, 1080));
    window.setWindowVisible(true);
    QQuickView &quick = *window.quickWindowForTest();
    ProgramTextureView &view = *window.presenterForTest();

    struct Probe
    {
        int x, y;
        QRgb colour;
    };
    struct Case
    {
        OutputFit fit;
        QRectF target;
        QRectF source;
        std::vector<Probe> probes;
    };
    const QRgb black = qRgb(0, 0, 0), red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255),
               white = qRgb(255, 255, 255), yellow = qRgb(255, 255, 0);
    const Case cases[] = {
        {OutputFit::Fit, QRectF(0, 270, 960, 540), QRectF(0, 0, 1920, 1080),
         {{480, 100, black}, {480, 300, red}, {30, 300, yellow}, {480, 500, green}, {480, 700, white},
          {480, 1000, black}}},
        {OutputFit::Fill, QRectF(0, 0, 960, 1080), QRectF(480, 0, 960, 1080),
         {{30, 100, red}, {480, 400, green}, {480, 700, blue}, {480, 1000, white}}},
        {OutputFit::Native, QRectF(0, 0, 960, 1080), QRectF(480, 0, 960, 1080),
         {{30, 100, red}, {480, 400, green}, {480, 700, blue}, {950, 1000, white}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.fit));
        window.setFitMode(c.fit);
        waitUntil([&] {
            const auto placement = view.lastPlacementForTest();
            return placement && placement->target == c.target && placement->textureSize == QSize(1920, 1080);
        });
        EXPECT_EQ(view.lastPlacementForTest()->source, c.source);
        const QImage image = grab(quick);
        ASSERT_EQ(image.size(), QSize(960, 1080));
        for (const Probe &p : c.probes)
            EXPECT_TRUE(near(image.pixel(p.x, p.y), p.colour))
                << p.x << "," << p.y << " " << std::hex << image.pixel(p.x, p.y);
    }
}

TEST_F(ViewsOnCompositor, FloatingWindowShowsTheTopBandInItsTopRows)
{
    CanvasWindow window(QStringLiteral("floating"), CanvasWindow::Mode::Floating, nullptr, QStringLiteral("Out"),
                        QSize(1280, 720), compositor);
    window.setFitMode(OutputFit::Fit);
    window.setContentSize(QSize(1920, 1080));
    window.setClockService(&clock->service());
    window.setWindowVisible(true);
    waitForPicture(*window.presenterForTest());
    const QImage image = grab(*window.quickWindowForTest());
    for (int x : {400, 640, 1270})
        for (int y : {0, 3, 170})
            EXPECT_TRUE(near(image.pixel(x, y), qRgb(255, 0, 0))) << x << "," << y;
    EXPECT_TRUE(near(image.pixel(640, 715), qRgb(255, 255, 255)));
}

TEST_F(ViewsOnCompositor, ProviderOnlyViewsPublishWithoutDrawing)
{
    QQuickWindow window;
    window.setColor(Qt::black);
    window.resize(320, 180);
    ProgramTextureView view(compositor, window.contentItem());
    view.setSize(QSizeF(320, 180));
    view.setProviderOnly(true);
    std::atomic<QSGTextureProvider *> provider{nullptr};
    QObject::connect(
        &window, &QQuickWindow::beforeSynchronizing, &view,
        [&] {
            if (!provider.load())
                provider.store(view.textureProvider());
        },
        Qt::DirectConnection);
    window.show();
    waitUntil([&] {
        QSGTextureProvider *p = provider.load();
        return p && p->texture() && p->texture()->textureSize() == QSize(1920, 1080);
    });
    EXPECT_FALSE(view.lastPlacementForTest().has_value());
    const QImage image = grab(window);
    EXPECT_TRUE(near(image.pixel(160, 20), qRgb(0, 0, 0)));
    EXPECT_GT(view.stats().ticks, 0u);
}

TEST_F(ViewsOnCompositor, TicksRepeatsAndDropsFollowTheDisplayTime)
{
    compositor->setTextureRingDepth(4);
    QQuickWindow window;
    window.resize(320, 180);
    ProgramTextureView view(compositor, window.contentItem());
    view.setSize(QSizeF(320, 180));
    view.setClockService(&clock->service());
    // Every published frame lies after a display time an hour back.
    view.setPresentationOffsetNs(-3'600'000'000'000);
    window.show();
    waitUntil([&] { return view.stats().ticks >= 10; });
    ProgramTextureView::Stats stats = view.stats();
    EXPECT_EQ(stats.repeats, stats.ticks);
    EXPECT_EQ(stats.drops, 0u);
    EXPECT_FALSE(view.lastPlacementForTest().has_value());

    // Display time now: new frames are taken.
    view.setPresentationOffsetNs(0);
    waitForPicture(view);
    waitUntil([&] { return view.stats().ticks >= stats.ticks + 20; });
    const ProgramTextureView::Stats live = view.stats();
    EXPECT_LT(live.repeats - stats.repeats, live.ticks - stats.ticks);

    // Held back, then released: the frames passed over count as drops.
    view.setPresentationOffsetNs(-3'600'000'000'000);
    waitFrames(*compositor, 6);
    view.setPresentationOffsetNs(0);
    waitUntil([&] { return view.stats().drops > live.drops; });
    compositor->setTextureRingDepth(1);
}

TEST_F(ViewsOnCompositor, WithoutAClockTheNewestSlotIsShown)
{
    QQuickWindow window;
    window.resize(320, 180);
    ProgramTextureView view(compositor, window.contentItem());
    view.setSize(QSizeF(320, 180));
    window.show();
    waitForPicture(view);
    const auto before = view.stats();
    waitFrames(*compositor, 5);
    waitUntil([&] { return view.stats().ticks > before.ticks + 5; });
    EXPECT_LT(view.stats().repeats - before.repeats, view.stats().ticks - before.ticks);
}

// The hand-off of native retains, seen through stand-in textures.
TEST_F(ViewsOnCompositor, ResourcesDieOnTheHostingWindowsRenderThread)
{
    const int baseline = ProgramTextureView::outstandingNativeRetainsForTest();
    {
        // Never shown: destroyed at once.
        QQuickWindow window;
        auto *view = new ProgramTextureView(compositor, window.contentItem());
        view->retireStandInNativeTextureForTest();
        EXPECT_EQ(ProgramTextureView::outstandingNativeRetainsForTest(), baseline + 1);
        delete view;
        EXPECT_EQ(ProgramTextureView::outstandingNativeRetainsForTest(), baseline);
        EXPECT_EQ(window.findChildren<QObject *>(QStringLiteral("__programTextureViewGraphicsEscrow")).size(), 0);
    }
    {
        // Shown: released by the window, after its next synchronisation;
        // two views share one escrow. The window is hidden meanwhile, so no
        // frame of the views themselves releases their stand-ins.
        QQuickWindow window;
        window.resize(320, 180);
        auto *first = new ProgramTextureView(compositor, window.contentItem());
        auto *second = new ProgramTextureView(compositor, window.contentItem());
        first->setSize(QSizeF(160, 90));
        second->setSize(QSizeF(160, 90));
        window.show();
        waitForPicture(*first);
        window.hide();
        ASSERT_TRUE(window.isSceneGraphInitialized());
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        first->retireStandInNativeTextureForTest();
        second->retireStandInNativeTextureForTest();
        delete first;
        delete second;
        EXPECT_EQ(ProgramTextureView::outstandingNativeRetainsForTest(), baseline + 2);
        EXPECT_EQ(window.findChildren<QObject *>(QStringLiteral("__programTextureViewGraphicsEscrow"),
                                                 Qt::FindDirectChildrenOnly)
                      .size(),
                  1);
        window.show();
        waitUntil([&] { return ProgramTextureView::outstandingNativeRetainsForTest() == baseline; });
    }
    {
        // Closed right after the hand-off: drained at invalidation.
        auto window = std::make_unique<QQuickWindow>();
        window->resize(320, 180);
        auto *view = new ProgramTextureView(compositor, window->contentItem());
        view->setSize(QSizeF(320, 180));
        window->show();
        waitForPicture(*view);
        view->retireStandInNativeTextureForTest();
        delete view;
        window.reset();
        EXPECT_EQ(ProgramTextureView::outstandingNativeRetainsForTest(), baseline);
    }
    {
        // A live view releases a retired texture once the frames in flight
        // have passed.
        QQuickWindow window;
        window.resize(320, 180);
        ProgramTextureView view(compositor, window.contentItem());
        view.setSize(QSizeF(320, 180));
        window.show();
        waitForPicture(view);
        view.retireStandInNativeTextureForTest();
        waitUntil([&] { return ProgramTextureView::outstandingNativeRetainsForTest() == baseline; });
    }
}

} // namespace
