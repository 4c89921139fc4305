#include "engine/devices/screens/ScreenCorrelation.h"
#include "engine/devices/screens/ScreenIdentity.h"
#include "engine/devices/screens/ScreenMonitor.h"
#include "tests/engine/devices/screens/OffscreenScreens.h"
#include "tests/engine/devices/screens/ScriptedDisplayProvider.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using devices::Display;
using devices::ScreenKey;
using devices::ScreenMonitor;
using screenstest::DisplayScript;
using screenstest::ScriptedDisplayProvider;
using screenstest::displayAt;

TEST(ScreenCorrelation, PairsByNativeKeyThenByExactCorner)
{
    struct Case {
        const char *what;
        QList<ScreenKey> keys;
        std::vector<Display> displays;
        QList<qint32> paired;
    };
    const std::vector<Case> cases = {
        {"mirrored records at one origin pair the first",
         {{"", {0, 0}}},
         {displayAt("a", 0, 0), displayAt("b", 0, 0)},
         {0}},
        {"two screens at one corner: the second stays unpaired",
         {{"", {0, 0}}, {"", {0, 0}}},
         {displayAt("a", 0, 0)},
         {0, -1}},
        {"one point off never pairs",
         {{"", {1920, 0}}, {"", {0, 1}}},
         {displayAt("a", 1919, 0), displayAt("b", 0, 0)},
         {-1, -1}},
        {"native keys first, corners for the rest",
         {{"HDMI-1", {0, 0}}, {"DP-1", {1920, 0}}},
         {displayAt("corner", 0, 0), displayAt("dp", 5000, 0, "DP-1"), displayAt("hdmi", 9000, 0, "HDMI-1")},
         {2, 1}},
        {"an empty key never pairs by key",
         {{"", {7, 7}}},
         {displayAt("a", 0, 0, "")},
         {-1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(devices::correlateScreens(c.keys, c.displays), c.paired) << c.what;
}

TEST(ScreenIdentity, QtIdsAndNativeKeys)
{
    EXPECT_EQ(devices::qtHardwareId(QString()), QString());
    EXPECT_EQ(devices::qtHardwareId(QStringLiteral("HDMI-1")), QStringLiteral("qt:HDMI-1"));
    EXPECT_EQ(devices::nativeMatchKey(nullptr), QString());
    // Only X11 reports output names that a display record can carry.
    EXPECT_EQ(devices::nativeMatchKey(QGuiApplication::primaryScreen()), QString());
}

class ScreenMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        screenstest::setScreens(screenstest::defaultScreens());
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
    }

    void TearDown() override { screenstest::setScreens(screenstest::defaultScreens()); }

    std::unique_ptr<ScreenMonitor> makeMonitor(ScreenMonitor::Seams seams = {})
    {
        if (!seams.serialNumber)
            seams.serialNumber = [](const QScreen *screen) { return screen ? screen->name() : QString(); };
        return std::make_unique<ScreenMonitor>(std::make_unique<ScriptedDisplayProvider>(script), nullptr,
                                               std::move(seams));
    }

    static void waitFor(ScreenMonitor &monitor)
    {
        QEventLoop loop;
        QObject::connect(&monitor, &ScreenMonitor::screensChanged, &loop, &QEventLoop::quit);
        loop.exec();
    }

    std::shared_ptr<DisplayScript> script = std::make_shared<DisplayScript>();
};

TEST_F(ScreenMonitorTest, PairedScreensTakeTheRecordIdOthersTheirSerial)
{
    script->set({displayAt("edid:DEL-0001-0x00000001", 1920, 0)});
    const auto monitor = makeMonitor();
    const QList<ScreenMonitor::Entry> entries = monitor->screens();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].hardwareId, QStringLiteral("qt:left"));
    EXPECT_FALSE(entries[0].display.has_value());
    EXPECT_EQ(entries[1].hardwareId, QStringLiteral("edid:DEL-0001-0x00000001"));
    ASSERT_TRUE(entries[1].display.has_value());
    EXPECT_EQ(monitor->resolve(QStringLiteral("edid:DEL-0001-0x00000001"), {}), entries[1].screen);
    EXPECT_EQ(monitor->displayFor(entries[1].screen)->refreshHz, 60.0);
    EXPECT_FALSE(monitor->displayFor(entries[0].screen).has_value());
    EXPECT_FALSE(monitor->displayFor(nullptr).has_value());
    EXPECT_FALSE(monitor->displayForId(QStringLiteral("qt:left"), {}).has_value());
    EXPECT_TRUE(monitor->displayForId(QStringLiteral("edid:DEL-0001-0x00000001"), {}).has_value());
}

TEST_F(ScreenMonitorTest, SameIdResolvesByLastPositionAndEmptyIdResolvesNothing)
{
    // Both screens report one serial; the second record-less screen has none.
    const auto monitor = makeMonitor({{}, [](const QScreen *) { return QStringLiteral("same"); }});
    const QList<QScreen *> qtScreens = QGuiApplication::screens();
    EXPECT_EQ(monitor->resolve(QStringLiteral("qt:same"), {1900, 10}), qtScreens[1]);
    EXPECT_EQ(monitor->resolve(QStringLiteral("qt:same"), {960, 0}), qtScreens[0]);
    EXPECT_EQ(monitor->indexForId(QStringLiteral("qt:other"), {}), -1);

    const auto unidentified = makeMonitor({{}, [](const QScreen *) { return QString(); }});
    EXPECT_TRUE(unidentified->screens()[0].hardwareId.isEmpty());
    EXPECT_EQ(unidentified->resolve(QString(), {}), nullptr);
}

TEST_F(ScreenMonitorTest, RemovedScreenLeavesTheEntriesBeforeTheRebuild)
{
    const auto monitor = makeMonitor();
    QSignalSpy rebuilt(monitor.get(), &ScreenMonitor::screensChanged);
    screenstest::setScreens({screenstest::defaultScreens()[0]});
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    EXPECT_EQ(rebuilt.count(), 0);
    ASSERT_EQ(monitor->screens().size(), 1);
    EXPECT_EQ(monitor->screens()[0].hardwareId, QStringLiteral("qt:left"));
    EXPECT_EQ(monitor->resolve(QStringLiteral("qt:right"), {}), nullptr);

    screenstest::setScreens(screenstest::defaultScreens());
    EXPECT_EQ(monitor->screens().size(), 1) << "an added screen waits for the rebuild";
    waitFor(*monitor);
    EXPECT_EQ(monitor->screens().size(), 2);
    EXPECT_NE(monitor->resolve(QStringLiteral("qt:right"), {}), nullptr);
}

TEST_F(ScreenMonitorTest, GeometryBurstGivesOneRebuildAfterTheLastChange)
{
    const auto monitor = makeMonitor();
    QSignalSpy rebuilt(monitor.get(), &ScreenMonitor::screensChanged);
    auto screens = screenstest::defaultScreens();
    screens[1].geometry.moveTo(2000, 0);
    screenstest::setScreens(screens);
    screens[1].geometry.moveTo(2100, 0);
    screenstest::setScreens(screens);
    QElapsedTimer sinceLast;
    sinceLast.start();
    EXPECT_EQ(rebuilt.count(), 0);
    waitFor(*monitor);
    EXPECT_GE(sinceLast.elapsed(), 45);
    QCoreApplication::processEvents();
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(monitor->screens()[1].screen->geometry().topLeft(), QPoint(2100, 0));
}

TEST_F(ScreenMonitorTest, PlatformChangeRebuildsAndDiesWithTheMonitor)
{
    auto monitor = makeMonitor();
    EXPECT_FALSE(monitor->screens()[0].display.has_value());
    script->set({displayAt("edid:AAA-0001-0x00000002", 0, 0)});
    script->fireChange();
    waitFor(*monitor);
    ASSERT_TRUE(monitor->screens()[0].display.has_value());
    EXPECT_EQ(monitor->screens()[0].hardwareId, QStringLiteral("edid:AAA-0001-0x00000002"));

    // A change reported while the monitor goes leaves nothing queued behind.
    script->fireChange();
    monitor.reset();
    QCoreApplication::processEvents();
    script->fireChange();
    QCoreApplication::processEvents();
    EXPECT_FALSE(script->changeHandler);
}

} // namespace
