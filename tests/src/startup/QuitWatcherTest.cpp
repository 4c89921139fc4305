#include "src/startup/QuitWatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A window that turns down every close request, as one with unsaved work
// would, and notes what the watcher said at that moment.
class RefusingWindow : public QWindow
{
public:
    explicit RefusingWindow(const QuitWatcher &watcher)
        : m_watcher(watcher)
    {
    }

    std::optional<bool> quittingWhenAsked;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            quittingWhenAsked = m_watcher.quitting();
            event->ignore();
            return true;
        }
        return QWindow::event(event);
    }

private:
    const QuitWatcher &m_watcher;
};

void runNextTurns(const QuitWatcher &watcher)
{
    for (int i = 0; i < 100 && watcher.quitting(); ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(QuitWatcher, QuittingWhileTheWindowsAreAskedAndNotAfterARefusal)
{
    QuitWatcher watcher(nullptr);
    EXPECT_FALSE(watcher.quitting());
    RefusingWindow window(watcher);
    window.show();

    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);

    // The filter let the event through: the application asked the window.
    ASSERT_TRUE(window.quittingWhenAsked.has_value());
    EXPECT_TRUE(*window.quittingWhenAsked);
    EXPECT_TRUE(watcher.quitting());

    runNextTurns(watcher);
    EXPECT_FALSE(watcher.quitting());

    // A second quit request is recognised again.
    window.quittingWhenAsked.reset();
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    EXPECT_EQ(window.quittingWhenAsked, std::optional<bool>(true));
    runNextTurns(watcher);
    EXPECT_FALSE(watcher.quitting());
}

TEST(QuitWatcher, OtherEventsAndOtherReceiversLeaveItUnchanged)
{
    QuitWatcher watcher(nullptr);
    QObject other;
    other.installEventFilter(&watcher);

    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(&other, &quit);
    EXPECT_FALSE(watcher.quitting());

    QEvent user(QEvent::User);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &user);
    EXPECT_FALSE(watcher.quitting());
}
