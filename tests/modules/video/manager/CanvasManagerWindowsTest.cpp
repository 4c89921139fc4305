// The canvas manager with real compositors and output windows on the
// virtual display (one 1920 x 1080 screen, "qt:screen"): counted
// productions, device loss, presentation passes that open, keep and close
// windows, and the operator closing a floating window.

#include "tests/modules/video/manager/ManagerRig.h"

#include "engine/devices/EventThread.h"
#include "engine/screens/CanvasMonitor.h"
#include "modules/outputs/models/LegHealth.h"
#include "modules/outputs/models/OutputLeadSource.h"
#include "modules/video/render/CanvasSwitchboard.h"
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/CanvasWindow.h"
#include "modules/video/runtime/ProgramTextureView.h"
#include "tests/modules/video/runtime/MessageCapture.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(App_VideoPlugin)
Q_IMPORT_QML_PLUGIN(App_ThemePlugin)

namespace {

using managertest::ManagerFixture;
using video_test::leg;

const QString kScreen = QStringLiteral("qt:screen");

class CanvasManagerWindowsTest : public ManagerFixture
{
protected:
    void TearDown() override
    {
        ManagerFixture::TearDown();
        monitor.reset();
        thread.reset();
    }

    CanvasManager &startWithScreens()
    {
        thread = std::make_unique<devices::EventThread>();
        monitor = std::make_unique<engine::CanvasMonitor>(*thread);
        return start(monitor.get());
    }

    // The canvas's open windows by window key.
    QStringList windowKeys(const QString &canvasId) const
    {
        QStringList keys;
        for (const auto &key : manager->windowKeysOf(canvasId)) {
            if (manager->windowFor(key))
                keys << (key.second.isEmpty() ? QStringLiteral("floating") : key.second);
        }
        keys.sort();
        return keys;
    }

    std::unique_ptr<devices::EventThread> thread;
    std::unique_ptr<engine::CanvasMonitor> monitor;
};

TEST_F(CanvasManagerWindowsTest, ProductionsAreCountedPerCanvasAndGroup)
{
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    CanvasData *off = addCanvas(QStringLiteral("Off"), false, false);
    CanvasManager &m = start();
    const QString id = canvas->canvasId();

    CanvasCompositor *first = m.acquireCompositor(id, QString(), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isValid()) << first->lastError().toStdString();
    // An empty group is the house group.
    EXPECT_EQ(m.acquireCompositor(id, QStringLiteral("house"), 0), first);
    EXPECT_EQ(m.productions().compositorFor(productionKey(id, QString())), first);
    EXPECT_EQ(m.outputProductionsFor(id).size(), 1);

    QPointer<CanvasCompositor> watch(first);
    m.releaseCompositor(id, QStringLiteral("house"));
    EXPECT_EQ(m.compositorFor(id, QString()), first);
    m.releaseCompositor(id, QString());
    EXPECT_EQ(m.compositorFor(id, QString()), nullptr);
    EXPECT_EQ(m.productions().compositorFor(productionKey(id, QString())), nullptr);
    // Closed on the event loop, never inline.
    EXPECT_FALSE(watch.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    // More releases than acquires are ignored.
    m.releaseCompositor(id, QString());

    EXPECT_EQ(m.acquireCompositor(off->canvasId(), QString(), 0), nullptr);
    EXPECT_EQ(m.acquireCompositor(QStringLiteral("unlisted"), QString(), 0), nullptr);
    off->setEnabled(true);
    CanvasCompositor *late = m.acquireCompositor(off->canvasId(), QString(), 0);
    ASSERT_NE(late, nullptr);
    m.releaseCompositor(off->canvasId(), QString());
}

TEST_F(CanvasManagerWindowsTest, DeviceLossIsReportedOnce)
{
    CanvasData *a = addCanvas(QStringLiteral("A"));
    CanvasData *b = addCanvas(QStringLiteral("B"));
    CanvasManager &m = start();
    CanvasCompositor *ca = m.acquireCompositor(a->canvasId(), QString(), 0);
    CanvasCompositor *cb = m.acquireCompositor(b->canvasId(), QString(), 0);
    ASSERT_TRUE(ca && cb);
    QSignalSpy lost(&m, &CanvasManager::graphicsDeviceLost);
    MessageCapture capture;
    emit ca->deviceLost(QStringLiteral("reset"));
    emit cb->deviceLost(QStringLiteral("removed"));
    ASSERT_EQ(lost.count(), 1);
    EXPECT_FALSE(lost.at(0).at(0).toString().isEmpty());
    QStringList critical;
    for (const auto &message : capture.on(QStringLiteral("hvx.av.compositor"))) {
        if (message.type == QtCriticalMsg)
            critical << message.text;
    }
    EXPECT_EQ(critical, QStringList{QStringLiteral("CanvasManager: GPU device lost -- restart required: reset")});
    m.releaseCompositor(a->canvasId(), QString());
    m.releaseCompositor(b->canvasId(), QString());
}

TEST_F(CanvasManagerWindowsTest, ShownCanvasWithoutDisplaysFloatsAndClosingItHidesTheCanvas)
{
    ASSERT_TRUE(registry.upsert(video_test::plainOutput<NdiSenderOutput>(QStringLiteral("ndi"), true)));
    CanvasData *canvas = addCanvas(QStringLiteral("Board"), true);
    canvas->setLegs({leg(QStringLiteral("ndi"))});
    CanvasManager &m = startWithScreens();
    const QString id = canvas->canvasId();

    ASSERT_EQ(windowKeys(id), QStringList{QStringLiteral("floating")});
    CanvasWindow *window = m.windowFor({id, QString()});
    QQuickView *view = window->quickWindowForTest();
    EXPECT_EQ(view->title(), QStringLiteral("Board (1920x1080)"));
    EXPECT_EQ(view->size(), QSize(480, 270));
    EXPECT_TRUE(window->isWindowVisible());
    EXPECT_TRUE(window->productionDriving());
    ASSERT_NE(m.compositorFor(id, QString()), nullptr);
    // The pacing window's renderer is the canvas's display renderer.
    EXPECT_EQ(m.displayOwnedRenderers(id).size(), 1);

    // Another pass keeps the window.
    m.applyPresentation();
    EXPECT_EQ(m.windowFor({id, QString()}), window);

    // The title follows the canvas's name and raster in the open window.
    canvas->setResolution(QSize(1280, 720));
    EXPECT_EQ(view->title(), QStringLiteral("Board (1280x720)"));
    canvas->setName(QStringLiteral("Scoreboard"));
    EXPECT_EQ(view->title(), QStringLiteral("Scoreboard (1280x720)"));
    EXPECT_EQ(m.windowFor({id, QString()}), window);

    QSignalSpy shown(&m, &CanvasManager::canvasShownChanged);
    view->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(canvas->show());
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(windowKeys(id), QStringList{});
    m.applyPresentation();
    EXPECT_EQ(windowKeys(id), QStringList{});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m.compositorFor(id, QString()), nullptr);
}

TEST_F(CanvasManagerWindowsTest, ScreensGoByConfigurationOrderAndWindowedDisplaysFloat)
{
    addDisplay(QStringLiteral("d1"), kScreen);
    CanvasData *a = addCanvas(QStringLiteral("A"), true);
    CanvasData *b = addCanvas(QStringLiteral("B"), true);
    a->setLegs({leg(QStringLiteral("d1"))});
    b->setLegs({leg(QStringLiteral("d1"))});
    CanvasManager &m = startWithScreens();

    EXPECT_EQ(windowKeys(a->canvasId()), QStringList{kScreen});
    EXPECT_EQ(windowKeys(b->canvasId()), QStringList{QStringLiteral("floating")});
    EXPECT_TRUE(a->connected());
    CanvasWindow *full = m.windowFor({a->canvasId(), kScreen});
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->quickWindowForTest()->screen(), QGuiApplication::primaryScreen());

    // A windowed display turns the full-screen window into the floating one.
    m.setWindowedProbe([](const QString &outputId) { return outputId == QStringLiteral("d1"); });
    m.refreshPresentation();
    EXPECT_EQ(windowKeys(a->canvasId()), QStringList{QStringLiteral("floating")});

    // Hidden or disabled: no window at all.
    m.setWindowedProbe({});
    b->setShow(false);
    a->setEnabled(false);
    EXPECT_EQ(windowKeys(a->canvasId()), QStringList{});
    EXPECT_EQ(windowKeys(b->canvasId()), QStringList{});
    // Enabling re-opens the window through the presentation.
    a->setEnabled(true);
    EXPECT_EQ(windowKeys(a->canvasId()), QStringList{kScreen});
}

TEST_F(CanvasManagerWindowsTest, LegChangesUpdateOrReopenTheOpenWindow)
{
    addDisplay(QStringLiteral("d1"), kScreen);
    CanvasData *canvas = addCanvas(QStringLiteral("A"), true);
    canvas->setLegs({leg(QStringLiteral("d1"))});
    CanvasManager &m = startWithScreens();
    const QString id = canvas->canvasId();
    CanvasWindow *window = m.windowFor({id, kScreen});
    ASSERT_NE(window, nullptr);

    // Offset and fit change the open window.
    ASSERT_TRUE(registry.setLatencyOffsetNs(QStringLiteral("d1"), 5'000'000));
    ASSERT_EQ(window->presenterForTest()->fitMode(), programimage::OutputFit::Native);
    canvas->setLegs({leg(QStringLiteral("d1"), true, 2)});
    EXPECT_EQ(m.windowFor({id, kScreen}), window);
    EXPECT_EQ(window->presenterForTest()->fitMode(), programimage::OutputFit::Fill);

    // Another sync group is another production: the window is reopened.
    const QString group = registry.createSyncGroup(QStringLiteral("Wall"));
    ASSERT_TRUE(registry.setSyncGroupId(QStringLiteral("d1"), group));
    m.applyPresentation();
    CanvasWindow *reopened = m.windowFor({id, kScreen});
    ASSERT_NE(reopened, nullptr);
    EXPECT_NE(reopened, window);
    EXPECT_EQ(m.windowGroup({id, kScreen}), group);
    // The pacing window's renderer is the content's, with its group.
    ASSERT_EQ(m.outputProductionsFor(id).size(), 1);
    EXPECT_EQ(m.outputProductionsFor(id).first(),
              CanvasManager::OutputProduction(group, reopened->canvasRendererItem()));
    EXPECT_EQ(m.content()->renderersOf(id), QList<CanvasRenderer *>{reopened->canvasRendererItem()});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m.compositorFor(id, QString()), nullptr);
    EXPECT_NE(m.compositorFor(id, group), nullptr);

    // A disabled leg closes its window; the canvas floats.
    canvas->setLegs({leg(QStringLiteral("d1"), false)});
    EXPECT_EQ(windowKeys(id), QStringList{QStringLiteral("floating")});
}

TEST_F(CanvasManagerWindowsTest, LegsChangedDuringAVenueReloadWaitForTheReload)
{
    addDisplay(QStringLiteral("d1"), kScreen);
    CanvasData *canvas = addCanvas(QStringLiteral("A"), true);
    canvas->setLegs({leg(QStringLiteral("d1"))});
    startWithScreens();
    const QString id = canvas->canvasId();
    ASSERT_EQ(windowKeys(id), QStringList{kScreen});

    // V2 has no legs for the canvas: while the reload swaps the legs no
    // pass runs; the reload's end re-applies once.
    QStringList seenDuringReload;
    QObject::connect(canvas, &CanvasData::legsChanged, canvas, [&] {
        if (canvases.saveSuspended())
            seenDuringReload = windowKeys(id);
    });
    ASSERT_TRUE(switcher->switchTo(v2));
    EXPECT_EQ(seenDuringReload, QStringList{kScreen});
    EXPECT_EQ(windowKeys(id), QStringList{});
}

TEST_F(CanvasManagerWindowsTest, PacingRendererLeadsTheProductionsAndReachesContentBoardAndLimit)
{
    addDisplay(QStringLiteral("d1"), kScreen);
    CanvasData *canvas = addCanvas(QStringLiteral("A"), true);
    canvas->setLegs({leg(QStringLiteral("d1"))});
    CanvasManager &m = startWithScreens();
    const QString id = canvas->canvasId();
    render::CanvasSwitchboard board(render::CanvasSwitchboard::Publisher{}, nullptr);
    m.setSwitchboard(&board);
    CanvasWindow *window = m.windowFor({id, kScreen});
    ASSERT_NE(window, nullptr);
    CanvasRenderer *pacing = window->canvasRendererItem();
    ASSERT_NE(pacing, nullptr);

    // Productions no window shows come after the displays', by group.
    CanvasCompositor *zeta = m.acquireCompositor(id, QStringLiteral("zeta"), 0);
    CanvasCompositor *alpha = m.acquireCompositor(id, QStringLiteral("alpha"), 0);
    ASSERT_TRUE(zeta && alpha);
    const QList<CanvasManager::OutputProduction> expected = {
        {QStringLiteral("house"), pacing},
        {QStringLiteral("alpha"), alpha->canvasRendererItem()},
        {QStringLiteral("zeta"), zeta->canvasRendererItem()},
    };
    EXPECT_EQ(m.outputProductionsFor(id), expected);
    const QList<CanvasRenderer *> renderers = {pacing, alpha->canvasRendererItem(), zeta->canvasRendererItem()};
    EXPECT_EQ(m.content()->renderersOf(id), renderers);

    // On the board as its compositor's renderer, not a second time as a
    // display renderer: dropping the display would take it off the board.
    EXPECT_TRUE(board.attachedRenderers(id).contains(pacing));
    EXPECT_FALSE(m.isOnSwitchboard(id, pacing));
    EXPECT_FALSE(pacing->stagedLayers().isEmpty());

    // Once drawn, the graphics device's texture limit reaches the
    // configuration.
    while (pacing->deviceTextureSizeMax() == 0)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(surfaces.deviceTextureSizeMax(), pacing->deviceTextureSizeMax());

    m.releaseCompositor(id, QStringLiteral("alpha"));
    m.releaseCompositor(id, QStringLiteral("zeta"));
    EXPECT_EQ(m.content()->renderersOf(id), QList<CanvasRenderer *>{pacing});
    m.setSwitchboard(nullptr);
}

class FixedLeads final : public OutputLeadSource
{
public:
    qint64 syncGroupLeadNs(const QString &groupId) const override
    {
        return groupId == QStringLiteral("house") ? 40'000'000 : 0;
    }
    qint64 leadForOutputNs(const QString &) const override { return 0; }
    qint64 syncGroupTrimSpanNs(const QString &) const override { return 0; }
};

TEST_F(CanvasManagerWindowsTest, LegHealthDescribesTheWindowPresentingADisplay)
{
    addDisplay(QStringLiteral("d1"), kScreen, QStringLiteral("house"), 2'000'000);
    addDisplay(QStringLiteral("d2"), QStringLiteral("qt:elsewhere"));
    CanvasData *canvas = addCanvas(QStringLiteral("A"), true);
    canvas->setLegs({leg(QStringLiteral("d1"))});
    CanvasManager &m = startWithScreens();
    FixedLeads leads;
    m.setOutputLeadSource(&leads);
    m.refreshProductionLeads();
    ASSERT_EQ(windowKeys(canvas->canvasId()), QStringList{kScreen});

    const LegHealth health = LegHealth::fromVariantMap(m.legHealth(QStringLiteral("d1")));
    EXPECT_TRUE(health.driven);
    EXPECT_EQ(health.lockStateName, QStringLiteral("Unmeasured"));
    EXPECT_DOUBLE_EQ(health.leadMs, 40.0);
    EXPECT_DOUBLE_EQ(health.selectMs, 2.0);
    EXPECT_EQ(health.ringFrames, 1);
    const QSize raster = canvas->outputRasterSize();
    EXPECT_EQ(health.ringBytes, static_cast<quint64>(raster.width()) * static_cast<quint64>(raster.height()) * 4);
    EXPECT_EQ(health.ringError, QString());

    const QVariantMap off = LegHealth::undriven().toVariantMap();
    EXPECT_EQ(m.legHealth(QStringLiteral("d2")), off) << "patched to no canvas";
    EXPECT_EQ(m.legHealth(QStringLiteral("ghost")), off);
    canvas->setShow(false);
    EXPECT_EQ(m.legHealth(QStringLiteral("d1")), off) << "its canvas hidden";
}

} // namespace
