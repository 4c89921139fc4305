// Output rasters on a screen of device pixel ratio 2: the offscreen platform
// starts with one such screen, found through the canvas monitor.

#include "tests/modules/video/manager/ManagerRig.h"

#include "engine/screens/CanvasMonitor.h"
#include "tests/engine/devices/screens/OffscreenScreens.h"
#include "tests/engine/devices/screens/ScriptedDisplayProvider.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

using managertest::ManagerFixture;
using programimage::OutputFit;
using video_test::leg;

const QString kRetina = QStringLiteral("edid:APP-0001-0x00000001");

class CanvasManagerPixelRatioTest : public ManagerFixture
{
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        script->set({screenstest::displayAt(kRetina.toStdString(), 0, 0)});
        monitor = std::make_unique<engine::CanvasMonitor>(
            std::make_unique<screenstest::ScriptedDisplayProvider>(script), nullptr, nullptr);
    }
    void TearDown() override
    {
        manager.reset();
        monitor.reset();
        ManagerFixture::TearDown();
    }

    std::shared_ptr<screenstest::DisplayScript> script = std::make_shared<screenstest::DisplayScript>();
    std::unique_ptr<engine::CanvasMonitor> monitor;
};

TEST_F(CanvasManagerPixelRatioTest, DisplayRasterCountsDevicePixels)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    ASSERT_EQ(monitor->resolveScreen(kRetina, QPoint()), QGuiApplication::primaryScreen());

    DisplayOutput display = video_test::plainOutput<DisplayOutput>(QStringLiteral("D"), true);
    display.address = kRetina;
    display.raster = QSize(1512, 982);
    ASSERT_TRUE(registry.upsert(display));
    DisplayOutput elsewhere = video_test::plainOutput<DisplayOutput>(QStringLiteral("E"), true);
    elsewhere.address = QStringLiteral("edid:NOT-0002-0x00000002");
    elsewhere.raster = QSize(1512, 982);
    ASSERT_TRUE(registry.upsert(elsewhere));
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    canvas->setResolution(QSize(3024, 1964));
    canvas->setFitMode(OutputFit::Fill);
    CanvasManager &m = start(monitor.get());

    EXPECT_EQ(m.outputDeviceRaster(QStringLiteral("D")), QSize(3024, 1964));
    EXPECT_EQ(m.outputDeviceRaster(QStringLiteral("E")), QSize(1512, 982)) << "a screen not found counts 1";
    // Its device pixels match the canvas: driven one to one.
    m.assignOutput(canvas->canvasId(), QStringLiteral("D"));
    m.assignOutput(canvas->canvasId(), QStringLiteral("E"));
    EXPECT_EQ(canvas->legs(), (QList<Leg>{leg(QStringLiteral("E"), true, 2), leg(QStringLiteral("D"), true, 0)}));
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    screenstest::useScreensFile({{QStringLiteral("retina"), QRect(0, 0, 3024, 1964), 192}});
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
