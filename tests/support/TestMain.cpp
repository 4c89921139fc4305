#include <QGuiApplication>
#include <gtest/gtest.h>

// Every test executable gets a GUI application on the platform chosen by
// run-isolated (offscreen unless the test runs under Xvfb), so tests may use
// event loops, timers, settings and Qt Quick.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("OSTREL Solutions"));
    QCoreApplication::setApplicationName(QStringLiteral("Halvorix"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    return RUN_ALL_TESTS();
}
