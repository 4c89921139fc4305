// The hot-button page end to end: the whole console in-process on a fresh
// data folder under a virtual display, its real main window, one faked audio
// device recorded by a capture backend and an engine clock the test steps.
// A tone dropped on slot 1 is pressed with real X pointer clicks and heard
// on the Default Bus; each step leaves a screenshot.
#include "engine/audioengine/CaptureDeviceBackend.h"
#include "engine/bridge/AudioBridge.h"
#include "engine/show/Show.h"
#include "modules/audio/runtime/AudioManager.h"
#include "modules/audio/runtime/BusStrip.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/storebootstrap/StoreSession.h"
#include "modules/video/runtime/ShowDomain.h"
#include "src/InitSequence.h"
#include "src/appcore/ConfigForeign.h"
#include "src/appcore/CoreManagerForeign.h"
#include "src/entry/BuiltInFonts.h"
#include "tests/engine/bridge/FacadeTestSupport.h"
#include "tests/modules/hotbuttons/runtime/ToneWav.h"
#include "tests/src/CompositionTestSupport.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "src/entry/MainWindowPlugins.h"
Q_IMPORT_QML_PLUGIN(App_ThemePlugin)
Q_IMPORT_QML_PLUGIN(App_ControlsPlugin)

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 256;
constexpr qint64 kBlockNs = qint64(kBlock) * 1'000'000'000 / kRate;
constexpr int kWaitMs = 20000;

QQuickItem *findItem(QObject *root, const char *name)
{
    return root ? root->findChild<QQuickItem *>(QString::fromLatin1(name)) : nullptr;
}

class HotButtonsEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        registerBuiltInFonts();
        ConfigManager::setStorageLocationOverride(folder.path());
        const BootstrapResult &opened =
            session.open(folder.path(), QStringLiteral("e2e_arena"), QStringLiteral("e2e_director"));
        ASSERT_TRUE(opened.ok) << opened.error.toStdString();
        config.setStores(opened.stores);

        InitSequence::Options options;
        options.wallClock = &clock;
        options.backendFactory = [this](const audioengine::AudioEndpoint &) {
            auto backend = std::make_unique<audioengine::CaptureDeviceBackend>();
            std::lock_guard lock(mutex);
            captures.push_back(backend.get());
            return backend;
        };
        root = std::make_unique<InitSequence>(
            &config, &core, nullptr, nullptr,
            composition_test::rootOptions(options, {testsupport::makeAudioDevice(devices::AudioApi::Jack, "out")}));
        QSignalSpy ready(root.get(), &InitSequence::initReady);
        root->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, kWaitMs));
        manager = root->hotButtonManager();
        ASSERT_NE(manager, nullptr);
        ConfigForeign::s_instance = &config;
        CoreManagerForeign::s_instance = &core;

        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->load(QUrl(QStringLiteral("qrc:/hvx/Main.qml")));
        ASSERT_FALSE(engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        ASSERT_NE(window, nullptr);
        // No window manager places it: the test gives it the whole screen.
        window->setVisibility(QWindow::Windowed);
        window->setGeometry(0, 0, 1920, 1080);
        QObject::connect(
            window, &QQuickWindow::beforeRendering, window,
            [this] {
                if (QOpenGLContext *gl = QOpenGLContext::currentContext()) {
                    std::lock_guard lock(mutex);
                    glRenderer = QString::fromLatin1(
                        reinterpret_cast<const char *>(gl->functions()->glGetString(GL_RENDERER)));
                }
            },
            Qt::DirectConnection);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == 1920 && window->height() == 1080; }, kWaitMs));
        page = findItem(window, "hotButtonsPage");
        ASSERT_NE(page, nullptr);
    }

    void TearDown() override
    {
        engine.reset();
        ConfigForeign::s_instance = nullptr;
        CoreManagerForeign::s_instance = nullptr;
        // The engine's pacer waits on the stepped clock; it must run free
        // for the engine to stop.
        clock.release();
        root.reset();
        ConfigManager::setStorageLocationOverride(QString());
    }

    engine::AudioBridge *bridge() { return root->audioBridge(); }

    audioengine::CaptureDeviceBackend *capture()
    {
        std::lock_guard lock(mutex);
        return captures.empty() ? nullptr : captures.front();
    }

    // One device block of time: the engine renders it, the show runs what
    // came due and the user-interface thread hears what was reported.
    void step(int blocks = 1)
    {
        for (int i = 0; i < blocks; ++i) {
            root->showThread()->runAndWait([this] {
                audioengine::Engine &audio = engine::AudioBridgeTestAccess::engine(*bridge());
                enginetest::flushControl(audio);
                clock.advance(kBlockNs);
                capture()->pump(kBlock);
                enginetest::flushControl(audio);
                bridge()->pollPositions();
                root->show()->clock().runDue();
            });
            QCoreApplication::processEvents();
        }
    }
    void stepFor(qint64 ms) { step(static_cast<int>(ms * 1'000'000 / kBlockNs) + 1); }
    bool stepUntil(const std::function<bool()> &done, qint64 ms)
    {
        for (qint64 i = 0; i * kBlockNs < ms * 1'000'000; ++i) {
            if (done())
                return true;
            step();
        }
        return done();
    }

    // Repeaters' items are found through their repeater only.
    QQuickItem *repeated(const char *repeaterName, int index)
    {
        QQuickItem *repeater = findItem(page, repeaterName);
        QQuickItem *item = nullptr;
        if (repeater)
            QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
        return item;
    }
    QQuickItem *slot(int index) { return repeated("tileRepeater", index); }
    QQuickItem *firstTab() { return repeated("pageTabRepeater", 0); }
    QQuickItem *tile() { return slot(0) ? slot(0)->property("tile").value<QQuickItem *>() : nullptr; }
    QString tileState() { return tile() ? tile()->property("tileState").toString() : QString(); }
    QPoint tileCentre() { return tile()->mapToScene(QPointF(tile()->width() / 2, tile()->height() / 2)).toPoint(); }
    QString text(QQuickItem *under, const char *name)
    {
        QQuickItem *item = findItem(under, name);
        return item ? item->property("text").toString() : QString();
    }

    BusStrip *defaultBus()
    {
        for (QObject *bus : root->audioManager()->outputBuses()) {
            if (bus->property("name").toString() == QStringLiteral("Default Bus"))
                return qobject_cast<BusStrip *>(bus);
        }
        return nullptr;
    }

    // A real pointer click through the X server at the tile's centre, with
    // Shift held when asked. Returns once the press reached the button.
    bool clickTile(bool shift)
    {
        const QPoint at = window->mapToGlobal(tileCentre());
        QStringList args;
        if (shift)
            args << "keydown" << "shift";
        args << "mousemove" << "--sync" << QString::number(at.x()) << QString::number(at.y()) << "click" << "1";
        if (shift)
            args << "keyup" << "shift";
        const int before = requests;
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), args);
        if (!xdotool.waitForStarted(kWaitMs))
            return false;
        const bool done = QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, kWaitMs);
        return done && xdotool.exitCode() == 0 && QTest::qWaitFor([&] { return requests > before; }, kWaitMs);
    }

    void shoot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("HVX_BUILD_DIR") + QStringLiteral("/test-artifacts/screenshots");
        QDir().mkpath(dir);
        window->grabWindow().save(QDir(dir).filePath(QStringLiteral("hotbuttons-e2e-%1.png").arg(name)));
    }

    QTemporaryDir folder;
    StoreSession session;
    ConfigManager config;
    CoreManager core;
    enginetest::PacerClock clock;
    std::mutex mutex;
    std::vector<audioengine::CaptureDeviceBackend *> captures;
    std::unique_ptr<InitSequence> root;
    HotButtonManager *manager = nullptr;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    QQuickItem *page = nullptr;
    QString glRenderer;
    int requests = 0;
};

TEST_F(HotButtonsEndToEnd, ADroppedToneIsPressedPausedAndHeardOnTheDefaultBus)
{
    ASSERT_NE(capture(), nullptr);
    EXPECT_EQ(window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    ASSERT_TRUE(QTest::qWaitFor([&] { std::lock_guard lock(mutex); return !glRenderer.isEmpty(); }, kWaitMs));
    EXPECT_TRUE(glRenderer.contains(QStringLiteral("llvmpipe"))) << glRenderer.toStdString();
    ASSERT_NE(slot(0), nullptr);
    EXPECT_EQ(tileState(), QStringLiteral("empty"));
    EXPECT_TRUE(findItem(page, "emptyStateCard")->isVisible());
    shoot(QStringLiteral("1-empty"));

    // The operator drops an 11 s tone on slot 1.
    const QString path = folder.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(hotbuttontest::writeToneWav(path, 11.0, kRate, 1000.0, -6.0));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = tileCentre();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    EXPECT_EQ(tileState(), QStringLiteral("drop"));
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    step(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tileState() == QStringLiteral("idle"); }, kWaitMs));
    EXPECT_FALSE(findItem(page, "emptyStateCard")->isVisible());
    HotButton *button = manager->hotButtonList(1);
    ASSERT_NE(button, nullptr);
    BusStrip *bus = defaultBus();
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(button->data()->busIds(), QStringList{bus->busId()});
    QObject::connect(button, &HotButton::requested, button, [this] { ++requests; });
    shoot(QStringLiteral("2-dropped"));

    // A click starts it.
    ASSERT_TRUE(clickTile(false));
    ASSERT_TRUE(stepUntil([&] { return tileState() == QStringLiteral("playing"); }, 1000));
    QQuickItem *face = tile();
    EXPECT_TRUE(findItem(face, "tilePlayingRing")->isVisible());
    QQuickItem *time = findItem(face, "tileTimeLabel");
    EXPECT_EQ(time->property("text").toString(), QStringLiteral("0:11"));
    EXPECT_EQ(time->property("font").value<QFont>().weight(), QFont::Bold);
    EXPECT_TRUE(stepUntil([&] { return bus->rmsDbL() > -20.0; }, 500)) << bus->rmsDbL();
    QQuickItem *strip = findItem(page, "playingStrip");
    EXPECT_EQ(text(strip, "stripState"), QStringLiteral("1 playing"));
    EXPECT_EQ(text(strip, "stripLabel"), QStringLiteral("1"));
    EXPECT_TRUE(findItem(firstTab(), "tabBadge")->isVisible());
    EXPECT_EQ(text(firstTab(), "tabBadgeText"), QStringLiteral("1"));
    shoot(QStringLiteral("3-playing"));

    // Under ten seconds left it is ending.
    ASSERT_TRUE(stepUntil([&] { return tileState() == QStringLiteral("ending"); }, 1500));
    EXPECT_EQ(findItem(face, "tileTime")->property("color").value<QColor>(), QColor(QStringLiteral("#fdb132")));
    shoot(QStringLiteral("4-ending"));

    // Shift pauses, and the time stands still.
    ASSERT_TRUE(clickTile(true));
    ASSERT_TRUE(stepUntil([&] { return tileState() == QStringLiteral("paused"); }, 1500));
    EXPECT_TRUE(findItem(face, "tileChip")->isVisible());
    EXPECT_EQ(face->property("chipText").toString(), QStringLiteral("Paused"));
    const QString frozen = time->property("text").toString();
    stepFor(1500);
    EXPECT_EQ(time->property("text").toString(), frozen);
    shoot(QStringLiteral("5-paused"));
    ASSERT_TRUE(clickTile(true));
    ASSERT_TRUE(stepUntil([&] { return tileState() != QStringLiteral("paused"); }, 1500));
    EXPECT_TRUE(button->isActive());

    // It ends by itself.
    ASSERT_TRUE(stepUntil([&] { return tileState() == QStringLiteral("idle"); }, 12000));
    EXPECT_EQ(face->property("countText").toString(), QStringLiteral("1×"));
    EXPECT_EQ(text(strip, "stripState"), QStringLiteral("Nothing playing"));
    EXPECT_FALSE(findItem(firstTab(), "tabBadge")->isVisible());
    EXPECT_TRUE(stepUntil([&] { return bus->rmsDbL() < -60.0; }, 1000)) << bus->rmsDbL();
    shoot(QStringLiteral("6-ended"));

    // Click, click: a new run and its stop.
    ASSERT_TRUE(clickTile(false));
    ASSERT_TRUE(stepUntil([&] { return tileState() == QStringLiteral("playing"); }, 1000));
    stepFor(500);
    ASSERT_TRUE(clickTile(false));
    ASSERT_TRUE(stepUntil([&] { return tileState() == QStringLiteral("idle"); }, 3000));
    EXPECT_EQ(face->property("countText").toString(), QStringLiteral("2×"));
    shoot(QStringLiteral("7-stopped"));
}

} // namespace
