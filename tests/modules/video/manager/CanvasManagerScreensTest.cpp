// Which canvas gets which screen, with two screens of the offscreen
// platform: "D1" (1920 x 1080 at 0, 0) and "D2" (1280 x 720 at 1920, 0),
// known to the monitor as "qt:D1" and "qt:D2". Windows open, stay and close
// as the assignment changes; what they draw is left to the virtual-display
// tests (the offscreen platform has no GPU, so compositors stay black here).

#include "tests/modules/video/manager/ManagerRig.h"

#include "engine/screens/CanvasMonitor.h"
#include "modules/video/runtime/CanvasWindow.h"
#include "tests/engine/devices/screens/OffscreenScreens.h"
#include "tests/engine/devices/screens/ScriptedDisplayProvider.h"

#include <QGuiApplication>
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

const QString kD1 = QStringLiteral("qt:D1");
const QString kD2 = QStringLiteral("qt:D2");
const QList<screenstest::ScreenSpec> kTwoScreens = {{QStringLiteral("D1"), QRect(0, 0, 1920, 1080)},
                                                    {QStringLiteral("D2"), QRect(1920, 0, 1280, 720)}};

class CanvasManagerScreensTest : public ManagerFixture
{
protected:
    void SetUp() override
    {
        screenstest::setScreens(kTwoScreens);
        ManagerFixture::SetUp();
        addDisplay(QStringLiteral("d1"), kD1);
        addDisplay(QStringLiteral("d2"), kD2);
    }
    void TearDown() override
    {
        ManagerFixture::TearDown();
        monitor.reset();
        screenstest::setScreens(kTwoScreens);
    }

    CanvasManager &startWithScreens()
    {
        // The offscreen screens carry no serial: their names stand in.
        monitor = std::make_unique<engine::CanvasMonitor>(
            std::make_unique<screenstest::ScriptedDisplayProvider>(script), nullptr,
            std::function<QString(const QScreen *)>{}, [](const QScreen *screen) { return screen->name(); });
        return start(monitor.get());
    }

    // The canvas's open windows: window key, then the screen it is on
    // ("floating" for the floating window).
    QStringList windowsOf(const CanvasData *canvas) const
    {
        QStringList found;
        for (const auto &key : manager->windowKeysOf(canvas->canvasId())) {
            CanvasWindow *window = manager->windowFor(key);
            if (!window)
                continue;
            found << (key.second.isEmpty() ? QStringLiteral("floating")
                                           : key.second + QLatin1Char('@') +
                                                 window->quickWindowForTest()->screen()->name());
        }
        found.sort();
        return found;
    }

    std::shared_ptr<screenstest::DisplayScript> script = std::make_shared<screenstest::DisplayScript>();
    std::unique_ptr<engine::CanvasMonitor> monitor;
};

TEST_F(CanvasManagerScreensTest, ACanvasPatchedToBothScreensGetsTwoWindowsAndALegClosesOne)
{
    CanvasData *canvas = addCanvas(QStringLiteral("Main"), true);
    canvas->setLegs({leg(QStringLiteral("d2")), leg(QStringLiteral("d1"))});
    CanvasManager &m = startWithScreens();
    ASSERT_EQ(m.availableScreens().size(), 2);

    EXPECT_EQ(windowsOf(canvas), (QStringList{kD1 + QStringLiteral("@D1"), kD2 + QStringLiteral("@D2")}));
    EXPECT_TRUE(canvas->connected());
    // Opened in leg order: D2's window first.
    const QList<CanvasWindow *> opened = m.findChildren<CanvasWindow *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(0), m.windowFor({canvas->canvasId(), kD2}));
    EXPECT_EQ(opened.at(1), m.windowFor({canvas->canvasId(), kD1}));
    // A full-screen window takes its screen's geometry.
    EXPECT_EQ(opened.at(0)->quickWindowForTest()->geometry(), QRect(1920, 0, 1280, 720));

    CanvasWindow *kept = m.windowFor({canvas->canvasId(), kD1});
    canvas->setLegs({leg(QStringLiteral("d2"), false), leg(QStringLiteral("d1"))});
    EXPECT_EQ(windowsOf(canvas), QStringList{kD1 + QStringLiteral("@D1")});
    EXPECT_EQ(m.windowFor({canvas->canvasId(), kD1}), kept);
}

TEST_F(CanvasManagerScreensTest, AScreenGoesToTheCanvasThatRanksItHigher)
{
    CanvasData *a = addCanvas(QStringLiteral("A"), true);
    CanvasData *b = addCanvas(QStringLiteral("B"), true);
    startWithScreens();
    struct Case
    {
        const char *name;
        QList<Leg> legsA;
        QList<Leg> legsB;
        QStringList windowsA;
        QStringList windowsB;
    };
    const QList<Case> cases = {
        {"both first on D1: the earlier canvas gets it, the other its next screen",
         {leg(QStringLiteral("d1"))},
         {leg(QStringLiteral("d1")), leg(QStringLiteral("d2"))},
         {kD1 + QStringLiteral("@D1")},
         {kD2 + QStringLiteral("@D2")}},
        {"both first on D1, the later with no other screen: it floats",
         {leg(QStringLiteral("d1"))},
         {leg(QStringLiteral("d1"))},
         {kD1 + QStringLiteral("@D1")},
         {QStringLiteral("floating")}},
        {"D1 second for A, first for B: B gets D1, A D2",
         {leg(QStringLiteral("d2")), leg(QStringLiteral("d1"))},
         {leg(QStringLiteral("d1"))},
         {kD2 + QStringLiteral("@D2")},
         {kD1 + QStringLiteral("@D1")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        a->setLegs(c.legsA);
        b->setLegs(c.legsB);
        EXPECT_EQ(windowsOf(a), c.windowsA);
        EXPECT_EQ(windowsOf(b), c.windowsB);
    }

    // The screen a hidden canvas held goes to the next canvas that wants it.
    a->setLegs({leg(QStringLiteral("d1"))});
    b->setLegs({leg(QStringLiteral("d1"))});
    ASSERT_EQ(windowsOf(b), QStringList{QStringLiteral("floating")});
    a->setShow(false);
    EXPECT_EQ(windowsOf(a), QStringList{});
    EXPECT_EQ(windowsOf(b), QStringList{kD1 + QStringLiteral("@D1")});

    // A removed canvas takes its windows along.
    const QString gone = b->canvasId();
    ASSERT_TRUE(canvases.removeCanvas(gone));
    EXPECT_TRUE(manager->windowKeysOf(gone).isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(manager->findChildren<CanvasWindow *>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
    EXPECT_EQ(manager->compositorFor(gone, QString()), nullptr);
}

TEST_F(CanvasManagerScreensTest, WindowedDisplaysShareTheOneFloatingWindow)
{
    CanvasData *canvas = addCanvas(QStringLiteral("Main"), true);
    canvas->setLegs({leg(QStringLiteral("d1")), leg(QStringLiteral("d2"))});
    CanvasManager &m = startWithScreens();

    QStringList windowed = {QStringLiteral("d1")};
    m.setWindowedProbe([&windowed](const QString &outputId) { return windowed.contains(outputId); });
    m.refreshPresentation();
    EXPECT_EQ(windowsOf(canvas), (QStringList{QStringLiteral("floating"), kD2 + QStringLiteral("@D2")}));

    windowed << QStringLiteral("d2");
    m.refreshPresentation();
    EXPECT_EQ(windowsOf(canvas), QStringList{QStringLiteral("floating")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m.findChildren<CanvasWindow *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

TEST_F(CanvasManagerScreensTest, AScreenThatGoesAwayTakesItsWindowAlong)
{
    CanvasData *canvas = addCanvas(QStringLiteral("Main"), true);
    canvas->setLegs({leg(QStringLiteral("d2"))});
    CanvasManager &m = startWithScreens();
    ASSERT_EQ(windowsOf(canvas), QStringList{kD2 + QStringLiteral("@D2")});

    QSignalSpy screens(&m, &CanvasManager::availableScreensChanged);
    screenstest::setScreens({kTwoScreens.first()});
    monitor->refresh();
    EXPECT_GE(screens.count(), 1);
    EXPECT_EQ(windowsOf(canvas), QStringList{QStringLiteral("floating")});
    EXPECT_FALSE(canvas->connected());

    screenstest::setScreens(kTwoScreens);
    monitor->refresh();
    EXPECT_EQ(windowsOf(canvas), QStringList{kD2 + QStringLiteral("@D2")});
}

} // namespace
