#include "engine/screens/QtScreenIdentity.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace engine::detail;

TEST(QtScreenIdentity, DisplayNumberReadsOnlyAGdiDeviceName)
{
    struct Case {
        QString name;
        qint32 number;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("\\\\.\\DISPLAY2"), 2},
        {QStringLiteral("\\\\.\\DISPLAY12"), 12},
        {QStringLiteral("\\\\.\\DISPLAYX"), 0},
        {QStringLiteral("\\\\.\\DISPLAY4294967298"), 0},
        {QStringLiteral("\\\\.\\DISPLAY-3"), 0},
        {QStringLiteral("\\\\.\\display2"), 0},
        {QStringLiteral("DISPLAY2"), 0},
        {QString(), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(windowsDisplayNumber(c.name), c.number) << c.name.toStdString();
}

TEST(QtScreenIdentity, LabelBases)
{
    const QString display2 = QStringLiteral("\\\\.\\DISPLAY2");
    struct Case {
        QString displayName, manufacturer, model, qtName, matchKey;
        QString base;
    };
    const std::vector<Case> cases = {
        {"", "", "", "", "", ""},
        {"", "   ", "X1", "", "", "X1"},
        {"", "Acme", "View 27", "HDMI-1", "", "Acme View 27"},
        {"", "Acme", " ", "HDMI-1", "", "Acme"},
        {"", "", "", " HDMI-1 ", "", "HDMI-1"},
        {"LED Wall", "Acme", "View", "", display2, "2. LED Wall"},
        {"", "", "", "", display2, "Display 2"},
        {"", "", "", display2, display2, "Display 2"},
        {"", "", "", display2, "", ""},
        {"", "", "", "", QStringLiteral("\\\\.\\DISPLAYAB"), ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(displayLabelBase(c.displayName, c.manufacturer, c.model, c.qtName, c.matchKey), c.base)
            << c.base.toStdString();
    }
    EXPECT_EQ(qtLabelBase("", "", QStringLiteral("fallback")), QStringLiteral("fallback"));
}

TEST(QtScreenIdentity, ScreenLabelNamesUnknownDisplays)
{
    EXPECT_EQ(screenLabel(QString(), QSize(1920, 1080)), QStringLiteral("Unknown Display (1920x1080)"));
    EXPECT_EQ(screenLabel(QStringLiteral("  "), QSize(800, 600)), QStringLiteral("Unknown Display (800x600)"));
    EXPECT_EQ(screenLabel(QStringLiteral(" Acme View 27 "), QSize(2560, 1440)),
              QStringLiteral("Acme View 27 (2560x1440)"));
}

} // namespace
