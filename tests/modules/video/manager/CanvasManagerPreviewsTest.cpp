// Canvas previews in a Qt Quick window on the virtual display: the tile
// shows the canvas's production, slots share it, and the compositor user of
// a detached preview is given back only when the hosting window can no
// longer sample it: at its next synchronisation when shown, on the next turn
// of the event loop when hidden, at once when the window is destroyed.

#include "tests/modules/video/manager/ManagerRig.h"

#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/ProgramTextureView.h"
#include "tests/modules/video/canvas/CanvasFrames.h"
#include "tests/modules/video/compositor/CompositorRig.h"
#include "tests/modules/video/runtime/YuvReference.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace {

using managertest::ManagerFixture;
using managertest::RecordingEngine;

const QRgb kRust = qRgb(200, 60, 40);
const QString kSettings = QStringLiteral("settings-header");

bool near(QRgb seen, QRgb expected)
{
    return std::abs(qRed(seen) - qRed(expected)) <= 10 && std::abs(qGreen(seen) - qGreen(expected)) <= 10 &&
           std::abs(qBlue(seen) - qBlue(expected)) <= 10;
}

// A shown window with one 213 × 120 tile item to put previews in.
struct Host
{
    Host()
    {
        window = std::make_unique<QQuickWindow>();
        window->resize(320, 200);
        tile = new QQuickItem(window->contentItem());
        tile->setSize(QSizeF(213, 120));
    }
    void show()
    {
        window->show();
        compositortest::waitUntil([this] { return window->isExposed(); });
    }

    std::unique_ptr<QQuickWindow> window;
    QQuickItem *tile = nullptr;
};

class CanvasManagerPreviewsTest : public ManagerFixture
{
protected:
    void TearDown() override
    {
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete fed;
        ManagerFixture::TearDown();
    }

    CanvasManager &startFed()
    {
        fed = new RecordingEngine(&clock.service());
        manager = std::make_unique<CanvasManager>(&canvases, fed, nullptr, &registry);
        QCoreApplication::processEvents();
        return *manager;
    }

    // The compositor is gone once its deferred deletion has run.
    static bool closed(const QPointer<CanvasCompositor> &compositor)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return compositor.isNull();
    }

    void feed(const QString &canvasId)
    {
        const std::shared_ptr<videoengine::FanoutSink> sink = fed->sinks.value(canvasId);
        if (!sink)
            return;
        managertest::pushColourDueNow(*sink, kRust, clock.mediaNowNs());
    }

    compositortest::LiveClock clock;
    RecordingEngine *fed = nullptr;
};

TEST_F(CanvasManagerPreviewsTest, TileWidthFollowsTheOutputAspectWithinItsLimits)
{
    CanvasManager &m = start();
    const struct
    {
        double aspect;
        double width;
    } cases[] = {{0, 120}, {-1, 120}, {std::nan(""), 120}, {16.0 / 9.0, 171}, {1.0, 120},
                 {4.0, 384}, {32.0, 384}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.aspect);
        EXPECT_EQ(m.previewTileWidth(c.aspect), c.width);
    }
    EXPECT_EQ(CanvasManager::previewKey(QStringLiteral("c"), QString()), QStringLiteral("c"));
    const QString slotted = CanvasManager::previewKey(QStringLiteral("c"), kSettings);
    EXPECT_EQ(slotted, QStringLiteral("c") + QChar(0x1f) + kSettings);
    EXPECT_EQ(CanvasManager::canvasOfPreviewKey(slotted), QStringLiteral("c"));
}

TEST_F(CanvasManagerPreviewsTest, TheTileShowsTheCanvas)
{
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    const QString id = canvas->canvasId();
    CanvasManager &m = startFed();
    Host host;
    host.show();

    QQuickItem *preview = m.attachPreview(id, host.tile);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->parentItem(), host.tile);
    EXPECT_EQ(preview->size(), QSizeF(213, 120));
    auto *view = static_cast<ProgramTextureView *>(preview);
    EXPECT_EQ(view->fitMode(), programimage::OutputFit::Fit);
    EXPECT_EQ(view->contentSize(), QSize(1920, 1080));

    // The 16:9 picture fills the 213 × 120 tile.
    for (;;) {
        feed(id);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QImage image = host.window->grabWindow();
        if (near(image.pixel(106, 60), kRust) && near(image.pixel(3, 3), kRust) && near(image.pixel(209, 116), kRust))
            break;
    }
    // The view follows its tile.
    host.tile->setSize(QSizeF(100, 60));
    EXPECT_EQ(preview->size(), QSizeF(100, 60));
    canvas->setResolution(QSize(1280, 720));
    EXPECT_EQ(view->contentSize(), QSize(1280, 720));
    m.detachPreview(id);
}

TEST_F(CanvasManagerPreviewsTest, SlotsShareOneCompositorAndReattachingKeepsItOpen)
{
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    CanvasData *off = addCanvas(QStringLiteral("Off"), false, false);
    const QString id = canvas->canvasId();
    CanvasManager &m = start();
    Host host;
    host.show();
    QQuickItem *header = new QQuickItem(host.window->contentItem());

    QQuickItem *panel = m.attachPreview(id, host.tile);
    QQuickItem *settings = m.attachPreview(id, header, kSettings);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(settings, nullptr);
    EXPECT_NE(panel, settings);
    EXPECT_EQ(m.attachPreview(id, header), panel) << "the first attach of a key stays";
    EXPECT_EQ(m.attachPreview(id, nullptr, QStringLiteral("x")), nullptr);
    EXPECT_EQ(m.attachPreview(off->canvasId(), host.tile), nullptr) << "a disabled canvas has no preview";
    EXPECT_EQ(m.attachPreview(QStringLiteral("nobody"), host.tile), nullptr);
    EXPECT_EQ(m.previewsOf(id).size(), 2);
    EXPECT_TRUE(m.hasPreviewFor(id));
    EXPECT_TRUE(m.hasPreviewFor(id, QString()));
    EXPECT_TRUE(m.hasPreviewFor(id, QStringLiteral("house")));
    EXPECT_FALSE(m.hasPreviewFor(id, QStringLiteral("b")));
    EXPECT_FALSE(m.hasPreviewFor(off->canvasId()));

    QPointer<CanvasCompositor> compositor(m.compositorFor(id, QString()));
    ASSERT_FALSE(compositor.isNull());
    m.detachPreview(id, kSettings);
    m.detachPreview(id, kSettings);
    compositortest::waitUntil([&] { return !m.hasPendingPreviewRelease(CanvasManager::previewKey(id, kSettings)); });
    EXPECT_FALSE(closed(compositor)) << "the panel's preview still holds it";

    // Detached and attached again at once: the pending release is given back
    // after the new acquire, so the production never closes.
    m.detachPreview(id);
    EXPECT_TRUE(m.hasPendingPreviewRelease(id));
    EXPECT_FALSE(m.hasPreviewFor(id));
    panel = m.attachPreview(id, host.tile);
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(m.hasPendingPreviewRelease(id));
    EXPECT_FALSE(closed(compositor));
    m.flushPendingPreviewRelease(id);
    EXPECT_FALSE(closed(compositor));

    // A view its item took along is replaced, its user given back.
    delete host.tile;
    host.tile = new QQuickItem(host.window->contentItem());
    QQuickItem *again = m.attachPreview(id, host.tile);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->parentItem(), host.tile);
    compositortest::waitUntil([&] { return !m.hasPendingPreviewRelease(id); });
    EXPECT_FALSE(closed(compositor));

    // Suspending the canvas detaches its previews and closes the production.
    canvas->setEnabled(false);
    EXPECT_FALSE(m.hasPreviewFor(id));
    compositortest::waitUntil([&] { return !m.hasPendingPreviewRelease(id); });
    EXPECT_TRUE(closed(compositor));
}

// Previews whose canvas or manager goes: their views go with it, and no
// compositor stays open behind them.
TEST_F(CanvasManagerPreviewsTest, PreviewsGoWithTheirCanvasAndTheManager)
{
    for (const bool removeCanvas : {true, false}) {
        SCOPED_TRACE(removeCanvas ? "canvas removed" : "manager destroyed");
        CanvasData *canvas = addCanvas(QStringLiteral("Main"));
        const QString id = canvas->canvasId();
        CanvasManager &m = start();
        Host host;
        host.show();
        QPointer<QQuickItem> view = m.attachPreview(id, host.tile);
        ASSERT_FALSE(view.isNull());
        QPointer<CanvasCompositor> compositor(m.compositorFor(id, QString()));
        ASSERT_FALSE(compositor.isNull());

        if (removeCanvas) {
            ASSERT_TRUE(canvases.removeCanvas(id));
            EXPECT_TRUE(view.isNull());
            EXPECT_FALSE(m.hasPreviewFor(id));
            compositortest::waitUntil([&] { return !m.hasPendingPreviewRelease(id); });
            EXPECT_TRUE(closed(compositor));
        } else {
            manager.reset();
            EXPECT_TRUE(view.isNull());
            EXPECT_TRUE(closed(compositor));
        }
        manager.reset();
    }
}

TEST_F(CanvasManagerPreviewsTest, ReleaseWaitsForWhatTheHostingWindowCanStillSample)
{
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    const QString id = canvas->canvasId();
    CanvasManager &m = start();

    {
        SCOPED_TRACE("shown: after its next synchronisation");
        Host host;
        host.show();
        ASSERT_NE(m.attachPreview(id, host.tile), nullptr);
        QPointer<CanvasCompositor> compositor(m.compositorFor(id, QString()));
        std::atomic<int> syncs{0};
        QObject::connect(
            host.window.get(), &QQuickWindow::afterSynchronizing, host.window.get(), [&syncs] { ++syncs; },
            Qt::DirectConnection);
        m.detachPreview(id);
        const int syncsAtDetach = syncs.load();
        EXPECT_TRUE(m.hasPendingPreviewRelease(id));
        EXPECT_FALSE(closed(compositor));
        compositortest::waitUntil([&] { return !m.hasPendingPreviewRelease(id); });
        EXPECT_GT(syncs.load(), syncsAtDetach);
        EXPECT_TRUE(closed(compositor));
    }
    {
        SCOPED_TRACE("hidden: on the next turn of the event loop");
        Host host;
        ASSERT_NE(m.attachPreview(id, host.tile), nullptr);
        QPointer<CanvasCompositor> compositor(m.compositorFor(id, QString()));
        m.detachPreview(id);
        EXPECT_TRUE(m.hasPendingPreviewRelease(id));
        QCoreApplication::processEvents();
        EXPECT_FALSE(m.hasPendingPreviewRelease(id));
        EXPECT_TRUE(closed(compositor));
    }
    {
        SCOPED_TRACE("destroyed before it synchronises: at once, and only once");
        Host settingsPage;
        settingsPage.show();
        Host panel;
        panel.show();
        ASSERT_NE(m.attachPreview(id, settingsPage.tile, kSettings), nullptr);
        ASSERT_NE(m.attachPreview(id, panel.tile), nullptr);
        QPointer<CanvasCompositor> compositor(m.compositorFor(id, QString()));
        const QString key = CanvasManager::previewKey(id, kSettings);
        m.detachPreview(id, kSettings);
        EXPECT_TRUE(m.hasPendingPreviewRelease(key));
        settingsPage.window.reset();
        EXPECT_FALSE(m.hasPendingPreviewRelease(key));

        // A release given back early by a new attach leaves nothing behind:
        // the end of its window does not flush the key's next release.
        Host first;
        first.show();
        Host second;
        second.show();
        ASSERT_NE(m.attachPreview(id, first.tile, kSettings), nullptr);
        m.detachPreview(id, kSettings);
        ASSERT_NE(m.attachPreview(id, second.tile, kSettings), nullptr);
        m.detachPreview(id, kSettings);
        first.window.reset();
        EXPECT_TRUE(m.hasPendingPreviewRelease(key)) << "it waits for the second window";
        compositortest::waitUntil([&] { return !m.hasPendingPreviewRelease(key); });
        m.flushPendingPreviewRelease(key);
        EXPECT_FALSE(closed(compositor)) << "the panel's user is still held";
        m.detachPreview(id);
        compositortest::waitUntil([&] { return !m.hasPendingPreviewRelease(id); });
        EXPECT_TRUE(closed(compositor));
    }
}

TEST_F(CanvasManagerPreviewsTest, PreviewOnlyProductionIsCappedUntilAWindowOfItsGroupOpens)
{
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    const QString id = canvas->canvasId();
    CanvasManager &m = start();
    Host host;
    host.show();

    ASSERT_NE(m.attachPreview(id, host.tile), nullptr);
    CanvasCompositor *compositor = m.compositorFor(id, QString());
    ASSERT_NE(compositor, nullptr);
    EXPECT_TRUE(m.compositorWatchedByOnlyPreview(id, QString()));
    EXPECT_EQ(compositor->presentationRate(), 10);

    canvas->setShow(true);
    ASSERT_NE(m.windowFor({id, QString()}), nullptr);
    EXPECT_EQ(m.compositorFor(id, QString()), compositor) << "the window joins the preview's production";
    EXPECT_EQ(compositor->presentationRate(), 0);

    canvas->setShow(false);
    EXPECT_EQ(compositor->presentationRate(), 10);

    // A program ring watches it too.
    ASSERT_NE(m.acquireProgramRing(id, QString(), 0), nullptr);
    EXPECT_EQ(compositor->presentationRate(), 0);
    m.releaseProgramRing(id, QString());
    EXPECT_EQ(compositor->presentationRate(), 10);
    m.detachPreview(id);
}

} // namespace
