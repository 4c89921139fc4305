#include "modules/video/runtime/GraphicsFailureGuard.h"
#include "tests/modules/video/runtime/MessageCapture.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kCompositor = QStringLiteral("hvx.av.compositor");

// Counts the connections to its scene-graph error signal.
class CountingWindow : public QQuickWindow
{
public:
    int errorReceivers() const { return receivers(SIGNAL(sceneGraphError(QQuickWindow::SceneGraphError, QString))); }
};

class GraphicsFailureGuardTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The software renderer works without any GPU, so showing a window
        // cannot raise a scene-graph error of its own.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
};

TEST_F(GraphicsFailureGuardTest, TwoSceneGraphErrorsReportOnce)
{
    QQuickWindow window;
    GraphicsFailureGuard guard([] { return false; }, 1000);
    QSignalSpy failed(&guard, &GraphicsFailureGuard::graphicsFailed);
    MessageCapture capture;

    guard.install();
    emit window.sceneGraphError(QQuickWindow::ContextNotAvailable, QStringLiteral("context lost"));
    emit window.sceneGraphError(QQuickWindow::ContextNotAvailable, QStringLiteral("second"));

    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("context lost"));
    const auto lines = capture.on(kCompositor);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].type, QtCriticalMsg);
    EXPECT_EQ(lines[0].text, QStringLiteral("Graphics failure -- restart required: context lost"));
}

TEST_F(GraphicsFailureGuardTest, RemovedDeviceAtFirstPollReportsAndStopsPolling)
{
    int probes = 0;
    GraphicsFailureGuard guard(
        [&probes] {
            ++probes;
            return true;
        },
        1);
    QSignalSpy failed(&guard, &GraphicsFailureGuard::graphicsFailed);

    guard.install();
    ASSERT_TRUE(failed.wait(5000));

    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("the GPU device was removed"));
    EXPECT_EQ(probes, 1);
    const QTimer *timer = guard.findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
}

TEST_F(GraphicsFailureGuardTest, WindowMadeAfterInstallIsConnectedOnceItHasASurface)
{
    GraphicsFailureGuard guard([] { return false; }, 1000);
    QSignalSpy failed(&guard, &GraphicsFailureGuard::graphicsFailed);
    guard.install();

    CountingWindow window;
    const int before = window.errorReceivers();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.errorReceivers(), before + 1);

    // A second surface for the same window must not add a second connection.
    window.destroy();
    window.create();
    window.hide();
    window.show();
    EXPECT_EQ(window.errorReceivers(), before + 1);

    emit window.sceneGraphError(QQuickWindow::ContextNotAvailable, QStringLiteral("late window"));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("late window"));
}

} // namespace
