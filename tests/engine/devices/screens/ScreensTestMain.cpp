#include "tests/engine/devices/screens/OffscreenScreens.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

// Like the common test main, but the offscreen platform starts with the
// test's own screens; tests change them through setScreens().
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen")))
        screenstest::useScreensFile(screenstest::defaultScreens());
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
