#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

std::vector<int> deliver(int signalNumber)
{
    std::vector<int> received;
    QuitSignals quitSignals([&](int s) { received.push_back(s); });
    EXPECT_TRUE(quitSignals.isInstalled());
    std::raise(signalNumber);
    // The handler only queued the request: nothing may run before the event loop.
    EXPECT_TRUE(received.empty());
    for (int i = 0; i < 100 && received.empty(); ++i)
        QTest::qWait(10);
    return received;
}

} // namespace

TEST(QuitSignals, TermAndIntReachTheActionThroughTheEventLoop)
{
    for (int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        EXPECT_EQ(deliver(signalNumber), std::vector<int>{signalNumber});
    }
}

TEST(QuitSignals, RestoresThePreviousHandlerWhenDestroyed)
{
    auto *previous = std::signal(SIGTERM, SIG_IGN);
    {
        QuitSignals quitSignals([](int) {});
        ASSERT_TRUE(quitSignals.isInstalled());
    }
    // Ignored again: raising it must not end the test process.
    std::raise(SIGTERM);
    EXPECT_EQ(std::signal(SIGTERM, previous), SIG_IGN);
}

TEST(QuitSignals, OnlyOneInstanceInstallsAtATime)
{
    QuitSignals first([](int) {});
    QuitSignals second([](int) {});
    EXPECT_TRUE(first.isInstalled());
    EXPECT_FALSE(second.isInstalled());
}
