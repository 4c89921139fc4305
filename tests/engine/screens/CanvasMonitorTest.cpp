#include "engine/devices/screens/ScreenMonitor.h"
#include "engine/screens/CanvasMonitor.h"
#include "engine/screens/ScreenIdentifier.h"
#include "tests/engine/devices/screens/OffscreenScreens.h"
#include "tests/engine/devices/screens/ScriptedDisplayProvider.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using engine::CanvasMonitor;
using screenstest::DisplayScript;
using screenstest::ScriptedDisplayProvider;
using screenstest::displayAt;

class CanvasMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { screenstest::setScreens(screenstest::defaultScreens()); }
    void TearDown() override
    {
        engine::setIdentifyHookForTesting({});
        screenstest::setScreens(screenstest::defaultScreens());
    }

    std::unique_ptr<CanvasMonitor> make(std::function<QString(const QScreen *)> nativeKey = {},
                                        std::function<QString(const QScreen *)> serial = {})
    {
        return std::make_unique<CanvasMonitor>(std::make_unique<ScriptedDisplayProvider>(script), nullptr,
                                               std::move(nativeKey), std::move(serial));
    }

    std::shared_ptr<DisplayScript> script = std::make_shared<DisplayScript>();
};

TEST_F(CanvasMonitorTest, LabelsEveryScreenAndOffersOnlyIdentifiedOnes)
{
    script->set({displayAt("edid:DEL-0001-0x00000001", 1920, 0)});
    const auto monitor = make();
    const QList<CanvasMonitor::Labelled> labelled = monitor->labelled();
    ASSERT_EQ(labelled.size(), 2);
    // The offscreen screens report no serial, so the first stays unidentified.
    EXPECT_TRUE(labelled[0].id.isEmpty());
    EXPECT_EQ(labelled[0].label, QStringLiteral("left (1920x1080)"));
    EXPECT_EQ(labelled[1].label, QStringLiteral("right (1280x720)"));
    EXPECT_EQ(labelled[1].size, QSize(1280, 720));
    const QList<CanvasMonitor::Labelled> available = monitor->availableScreens();
    ASSERT_EQ(available.size(), 1);
    EXPECT_EQ(available[0].id, QStringLiteral("edid:DEL-0001-0x00000001"));
}

TEST_F(CanvasMonitorTest, NativeKeyNumbersTheRecordName)
{
    devices::Display wall = displayAt("edid:LED-0002-0x00000002", 0, 0, "\\\\.\\DISPLAY2");
    wall.name = "LED Wall";
    script->set({wall});
    const auto monitor = make([](const QScreen *screen) {
        return screen && screen->name() == QLatin1String("left") ? QStringLiteral("\\\\.\\DISPLAY2") : QString();
    });
    EXPECT_EQ(monitor->labelled()[0].label, QStringLiteral("2. LED Wall (1920x1080)"));
}

TEST_F(CanvasMonitorTest, TwoScreensWithOneIdAreBothAvailable)
{
    script->set({displayAt("qt:twin", 0, 0), displayAt("qt:twin", 1920, 0)});
    const auto monitor = make();
    EXPECT_EQ(monitor->availableScreens().size(), 2);
    EXPECT_EQ(monitor->resolveScreen(QStringLiteral("qt:twin"), {3000, 0}), QGuiApplication::screens()[1]);
}

TEST_F(CanvasMonitorTest, UnpairedResolvedScreenGivesAnEmptyRecord)
{
    const auto monitor = make({}, [](const QScreen *screen) { return screen->name(); });
    const std::optional<devices::Display> record = monitor->displayForId(QStringLiteral("qt:left"), {});
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->refreshHz, 0.0);
    EXPECT_TRUE(record->id.empty());
    EXPECT_FALSE(monitor->displayForId(QStringLiteral("qt:nowhere"), {}).has_value());
    EXPECT_EQ(monitor->resolveScreen(QString(), {}), nullptr);
}

TEST_F(CanvasMonitorTest, RemovedScreenStaysLabelledButIsNoLongerOffered)
{
    const auto monitor = make({}, [](const QScreen *screen) { return screen->name(); });
    ASSERT_EQ(monitor->availableScreens().size(), 2);
    screenstest::setScreens({screenstest::defaultScreens()[0]});
    EXPECT_EQ(monitor->labelled().size(), 2);
    ASSERT_EQ(monitor->availableScreens().size(), 1);
    EXPECT_EQ(monitor->availableScreens()[0].id, QStringLiteral("qt:left"));
}

TEST_F(CanvasMonitorTest, OneRelabelPerRebuild)
{
    const auto monitor = make();
    QSignalSpy relabelled(monitor.get(), &CanvasMonitor::screensChanged);
    monitor->refresh();
    EXPECT_EQ(relabelled.count(), 1);
    monitor->screenMonitor()->refresh();
    EXPECT_EQ(relabelled.count(), 2);
}

TEST_F(CanvasMonitorTest, IdentifyTargetsTheResolvedScreen)
{
    QList<QPair<QScreen *, QString>> shown;
    engine::setIdentifyHookForTesting([&](QScreen *screen, const QString &label) { shown.append({screen, label}); });
    const auto monitor = make({}, [](const QScreen *screen) { return screen->name(); });
    EXPECT_TRUE(monitor->identify(QStringLiteral("qt:right"), QStringLiteral("Board"), {}));
    EXPECT_FALSE(monitor->identify(QStringLiteral("qt:gone"), QStringLiteral("Board"), {}));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].first, QGuiApplication::screens()[1]);
    EXPECT_EQ(shown[0].second, QStringLiteral("Board"));
}

} // namespace

namespace {

QStringList g_screenLines;

void keepScreenLines(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (QLatin1String(context.category) == QLatin1String("svl.screens"))
        g_screenLines << QStringLiteral("%1 %2").arg(type == QtWarningMsg ? "warning" : "info", text);
}

TEST_F(CanvasMonitorTest, EveryScreenIsLoggedOncePerRelabel)
{
    script->set({displayAt("edid:DEL-0001-0x00000001", 1920, 0)});
    g_screenLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(&keepScreenLines);
    const auto monitor = make();
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_screenLines,
              (QStringList{"warning display not identified, will not be assignable: qtName= \"left\" matchKey= \"\" "
                           "correlated= false label= \"left\"",
                           "info display \"edid:DEL-0001-0x00000001\" label= \"right\" matchKey= \"\" correlated= true"}));
}

} // namespace
