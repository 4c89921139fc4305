#include "engine/show/ShowThread.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>
#include <QThread>

#include "tests/support/Threads.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <optional>
#include <thread>
#include <vector>

namespace {

using testsupport::pumpUntil;
using testsupport::taskName;

int tasksNamedShow()
{
    return testsupport::tasksNamed("show");
}

constexpr int kGenerousMs = 60000;

// Holds the show thread inside a posted function until released.
class Blocker
{
public:
    explicit Blocker(const show::ShowThread &thread)
    {
        thread.post([gate = m_gate, entered = m_entered] {
            entered->set_value();
            gate->get_future().wait();
        });
        m_entered->get_future().wait();
    }
    ~Blocker() { release(); }

    void release()
    {
        if (!m_released) {
            m_gate->set_value();
            m_released = true;
        }
    }

private:
    std::shared_ptr<std::promise<void>> m_gate = std::make_shared<std::promise<void>>();
    std::shared_ptr<std::promise<void>> m_entered = std::make_shared<std::promise<void>>();
    bool m_released = false;
};

} // namespace

TEST(ShowThread, RunsAnOsThreadNamedShowUntilDestroyed)
{
    // Show threads of earlier tests may still be leaving the OS.
    ASSERT_TRUE(pumpUntil([] { return tasksNamedShow() == 0; }));

    auto thread = std::make_unique<show::ShowThread>();
    pid_t tid = 0;
    QThread *ranOn = nullptr;
    thread->post([&tid, &ranOn] {
        tid = gettid();
        ranOn = QThread::currentThread();
    });
    ASSERT_TRUE(thread->sync(kGenerousMs));

    EXPECT_EQ(taskName(tid), "show");
    EXPECT_EQ(tasksNamedShow(), 1);
    EXPECT_EQ(ranOn, thread->thread());
    EXPECT_NE(ranOn, QThread::currentThread());
    EXPECT_EQ(thread->thread()->objectName().toStdString(), "show");

    thread.reset();
    EXPECT_TRUE(pumpUntil([tid] { return taskName(tid).empty(); }));
    EXPECT_TRUE(pumpUntil([] { return tasksNamedShow() == 0; }));
}

TEST(ShowThread, PostedWorkRunsThereInPostingOrderAndIsNeverInline)
{
    show::ShowThread thread;
    std::vector<int> fromGui;    // touched on the show thread only
    std::vector<int> fromWorker; // touched on the show thread only
    std::vector<std::string> nested; // touched on the show thread only
    int offThread = 0;           // touched on the show thread only

    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            thread.post([&, i] {
                offThread += QThread::currentThread() != thread.thread();
                fromWorker.push_back(i);
            });
        }
    });
    for (int i = 0; i < 200; ++i) {
        thread.post([&, i] {
            offThread += QThread::currentThread() != thread.thread();
            fromGui.push_back(i);
        });
    }
    worker.join();

    // Posting on the show thread itself still queues behind the running work.
    thread.post([&] {
        thread.post([&] { nested.push_back("inner"); });
        nested.push_back("outer done");
    });
    thread.post({}); // an empty function is dropped, not called

    ASSERT_TRUE(thread.sync(kGenerousMs));
    std::vector<int> expected(200);
    for (int i = 0; i < 200; ++i)
        expected[i] = i;
    EXPECT_EQ(fromGui, expected);
    EXPECT_EQ(fromWorker, expected);
    EXPECT_EQ(offThread, 0);
    // The inner function was posted while sync's marker was already queued,
    // so a second sync is needed to see it.
    ASSERT_TRUE(thread.sync(kGenerousMs));
    EXPECT_EQ(nested, (std::vector<std::string>{"outer done", "inner"}));
}

TEST(ShowThread, SyncFailsWhileTheThreadIsBusyAndSucceedsAfterwards)
{
    show::ShowThread thread;
    int ranAfterBlocker = 0; // touched on the show thread only until synced

    Blocker blocker(thread);
    thread.post([&ranAfterBlocker] { ++ranAfterBlocker; });

    // Marker stuck behind the blocker: the wait gives up. Its marker stays
    // queued and runs later against state that outlives this call.
    EXPECT_FALSE(thread.sync(1));
    EXPECT_FALSE(thread.sync(1));

    blocker.release();
    ASSERT_TRUE(thread.sync(kGenerousMs));
    EXPECT_EQ(ranAfterBlocker, 1);
}

TEST(ShowThread, SyncOnTheShowThreadItselfCannotSucceed)
{
    show::ShowThread thread;
    std::optional<bool> result;
    thread.post([&] { result = thread.sync(1); });

    ASSERT_TRUE(thread.sync(kGenerousMs));
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
}

TEST(ShowThread, DestroyingReleasesWorkThatNeverRan)
{
    auto token = std::make_shared<int>(0);
    {
        show::ShowThread thread;
        Blocker blocker(thread);
        for (int i = 0; i < 100; ++i)
            thread.post([token] { ++*token; });
        blocker.release();
        // Destroyed while much of it may still be queued: what ran and what
        // was discarded must both let go of their captures.
    }
    EXPECT_EQ(token.use_count(), 1);
}
