#include "engine/screens/ScreenIdentifier.h"
#include "tests/engine/devices/screens/OffscreenScreens.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

namespace {

QList<QWindow *> identifyWindows()
{
    QList<QWindow *> found;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == QLatin1String("screenIdentify"))
            found.append(window);
    }
    return found;
}

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class ScreenIdentifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine::setIdentifyHookForTesting([this](QScreen *screen, const QString &label) {
            calls.append({screen, label});
        });
    }
    void TearDown() override
    {
        for (QWindow *window : identifyWindows())
            delete window;
        engine::setIdentifyHookForTesting({});
        screenstest::setScreens(screenstest::defaultScreens());
    }

    QList<QPair<QScreen *, QString>> calls;
};

TEST_F(ScreenIdentifierTest, WindowIsCentredAndCappedOnItsScreen)
{
    struct Case {
        QRect screen;
        QRect window;
    };
    const std::vector<Case> cases = {
        {QRect(0, 0, 1280, 720), QRect(159, 179, 960, 360)},
        {QRect(0, 0, 800, 300), QRect(-1, -1, 800, 300)},
        // Centre (-960, 339): the halving truncates toward zero left of the origin.
        {QRect(-1920, -200, 1920, 1080), QRect(-1440, 159, 960, 360)},
    };
    for (const Case &c : cases) {
        screenstest::setScreens({{QStringLiteral("probe"), c.screen}});
        QScreen *screen = QGuiApplication::screens().constFirst();
        ASSERT_TRUE(engine::identify(screen, QStringLiteral("Main board")));
        const QList<QWindow *> windows = identifyWindows();
        ASSERT_EQ(windows.size(), 1);
        EXPECT_EQ(windows[0]->geometry(), c.window);
        EXPECT_EQ(windows[0]->screen(), screen);
        EXPECT_TRUE(windows[0]->flags().testFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                                  | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus));
        EXPECT_FALSE(windows[0]->isVisible()) << "the hook replaces showing";
        delete windows[0];
    }
}

TEST_F(ScreenIdentifierTest, LaterCallRetitlesAndRestartsTheSameWindow)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(engine::identify(screen, QStringLiteral("First")));
    QPointer<QWindow> window = identifyWindows().value(0);
    ASSERT_TRUE(window);
    auto *timer = window->findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 3000);

    timer->stop(); // stands for the time passed before the second call
    ASSERT_TRUE(engine::identify(screen, QStringLiteral("Second")));
    EXPECT_EQ(identifyWindows().size(), 1);
    EXPECT_EQ(window->title(), QStringLiteral("Second"));
    EXPECT_TRUE(timer->isActive());
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].second, QStringLiteral("Second"));

    // When the time runs out the window goes, and the next call makes a new one.
    QMetaObject::invokeMethod(timer, "timeout");
    flushDeletes();
    EXPECT_TRUE(window.isNull());
    ASSERT_TRUE(engine::identify(screen, QStringLiteral("Third")));
    EXPECT_EQ(identifyWindows().size(), 1);
}

TEST_F(ScreenIdentifierTest, NullScreenMakesNoWindow)
{
    EXPECT_FALSE(engine::identify(nullptr, QStringLiteral("x")));
    EXPECT_TRUE(identifyWindows().isEmpty());
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(ScreenIdentifierTest, WindowGoesWithItsScreen)
{
    screenstest::setScreens(screenstest::defaultScreens());
    ASSERT_TRUE(engine::identify(QGuiApplication::screens()[1], QStringLiteral("Right")));
    QPointer<QWindow> window = identifyWindows().value(0);
    ASSERT_TRUE(window);
    screenstest::setScreens({screenstest::defaultScreens()[0]});
    EXPECT_TRUE(window.isNull());
}

} // namespace
