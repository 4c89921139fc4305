#include "modules/core/threading/Owner.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QString>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

class Owned : public QObject
{
public:
    using QObject::QObject;

    std::vector<int> seen; // touched on the owner's thread only

    // Events queued to this object and not yet delivered; lets a test know
    // that a blocking call has really been queued before it acts on it.
    int pendingEvents() const { return d_ptr->postedEvents.loadAcquire(); }
};

Owned *const noOwner = nullptr;

// Lets queued GUI-thread work run until done() holds, with a generous bound.
template <typename Pred>
bool pumpUntil(Pred done)
{
    for (int i = 0; i < 1000 && !done(); ++i)
        QTest::qWait(5);
    return done();
}

} // namespace

TEST(OwnerCalls, NullOwnerRunsNothingAndReleasesCaptures)
{
    auto token = std::make_shared<int>(0);
    int runs = 0;

    owner::post(noOwner, [token, &runs](Owned &) { ++runs; });
    owner::ask(
        noOwner, nullptr, [token, &runs](Owned &) { return ++runs; },
        [token, &runs](int) { ++runs; });
    EXPECT_EQ(owner::call(noOwner, [token, &runs](Owned &) { return ++runs; }), 0);
    EXPECT_EQ(owner::call(noOwner, [token](Owned &) { return QStringLiteral("x"); }), QString());
    EXPECT_EQ(owner::call(noOwner, [token](Owned &o) { return &o; }), nullptr);
    owner::call(noOwner, [token, &runs](Owned &) { ++runs; });

    QPointer<Owned> never;
    owner::destroyCore(never);

    EXPECT_EQ(runs, 0);
    EXPECT_EQ(token.use_count(), 1) << "a dropped function must not leak its captures";
}

TEST(OwnerCalls, OnTheOwnersThreadEverythingRunsInline)
{
    auto *local = new Owned;
    auto token = std::make_shared<int>(0);

    owner::post(local, [token](Owned &o) { o.seen.push_back(1); });
    EXPECT_EQ(local->seen, std::vector<int>{1});
    EXPECT_EQ(token.use_count(), 1);

    // The receiver is not consulted on this path, so a null one still gets the answer.
    int delivered = 0;
    owner::ask(
        local, nullptr, [](Owned &o) { return int(o.seen.size()) + 41; },
        [&delivered](int v) { delivered = v; });
    EXPECT_EQ(delivered, 42);

    EXPECT_EQ(owner::call(local, [](Owned &) { return QThread::currentThread(); }),
              QThread::currentThread());

    QPointer<Owned> core(local);
    bool gone = false;
    QObject::connect(local, &QObject::destroyed, [&gone] { gone = true; });
    owner::destroyCore(core);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(core.isNull());
    owner::destroyCore(core); // already gone: nothing to do
}

// An owner on its own thread, plus a blocker on the same thread that can hold
// that thread inside a queued call, so tests decide what is still pending.
class OwnerAcrossThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = new QObject;
        owned = new Owned(home);
        blocker = new QObject(home);
        home->moveToThread(&worker);
        worker.start();
    }

    void TearDown() override
    {
        if (holding)
            release();
        worker.quit();
        worker.wait();
        delete home; // its thread has ended, nothing can be processing it
    }

    // Parks the worker thread until release(); then runs andThen there.
    void hold(std::function<void()> andThen = {})
    {
        holding = true;
        owner::post(blocker, [this, andThen = std::move(andThen)](QObject &) {
            gate.acquire();
            if (andThen)
                andThen();
        });
    }

    void release()
    {
        holding = false;
        gate.release();
    }

    // Returns once everything queued to the worker before it has run.
    void flushWorker()
    {
        owner::call(blocker, [](QObject &) {});
    }

    QThread worker;
    QObject *home = nullptr;
    Owned *owned = nullptr;
    QObject *blocker = nullptr;
    QSemaphore gate;
    bool holding = false;
};

TEST_F(OwnerAcrossThreads, PostsRunOnTheOwnerThreadInPostingOrder)
{
    auto token = std::make_shared<int>(0);
    std::atomic<int> offThread{0};
    hold();
    for (int i = 0; i < 50; ++i) {
        owner::post(owned, [this, i, token, &offThread](Owned &o) {
            if (QThread::currentThread() != &worker)
                ++offThread;
            o.seen.push_back(i);
        });
    }
    EXPECT_EQ(token.use_count(), 51) << "nothing may run while the owner's thread is busy";
    release();

    const auto seen = owner::call(owned, [](Owned &o) { return o.seen; });
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[i] = i;
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(offThread.load(), 0);
    EXPECT_EQ(token.use_count(), 1) << "closures are destroyed after they ran";
}

TEST_F(OwnerAcrossThreads, PostToAnOwnerDestroyedBeforeItsThreadRanItIsDropped)
{
    auto token = std::make_shared<int>(0);
    std::atomic<bool> ran{false};
    hold([this] { delete owned; });
    owner::post(owned, [token, &ran](Owned &) { ran = true; });
    release();
    flushWorker();

    EXPECT_FALSE(ran.load());
    EXPECT_EQ(token.use_count(), 1);
}

TEST_F(OwnerAcrossThreads, AskRunsWorkOnTheOwnerAndAnswersInOrderOnTheGuiThread)
{
    QObject receiver;
    std::vector<int> answers;
    std::atomic<int> workOffThread{0};
    int deliverOffGui = 0;
    for (int i = 0; i < 5; ++i) {
        owner::ask(
            owned, &receiver,
            [this, i, &workOffThread](Owned &) {
                if (QThread::currentThread() != &worker)
                    ++workOffThread;
                return i * 10;
            },
            [&](int v) {
                if (QThread::currentThread() != qApp->thread())
                    ++deliverOffGui;
                answers.push_back(v);
            });
    }
    EXPECT_TRUE(answers.empty()) << "a cross-thread answer never arrives inside the call";

    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 5; }));
    EXPECT_EQ(answers, (std::vector<int>{0, 10, 20, 30, 40}));
    EXPECT_EQ(workOffThread.load(), 0);
    EXPECT_EQ(deliverOffGui, 0);
}

TEST_F(OwnerAcrossThreads, AskFromAnotherThreadStillAnswersOnTheGuiThread)
{
    // Neither the caller's thread nor the receiver's thread gets the answer.
    std::atomic<QThread *> deliveredOn{nullptr};
    std::thread caller([&] {
        owner::ask(
            owned, blocker, [](Owned &) { return 7; },
            [&deliveredOn](int) { deliveredOn = QThread::currentThread(); });
    });
    caller.join();

    ASSERT_TRUE(pumpUntil([&] { return deliveredOn.load() != nullptr; }));
    EXPECT_EQ(deliveredOn.load(), qApp->thread());
}

TEST_F(OwnerAcrossThreads, AskWhoseReceiverIsGoneRunsTheWorkButDropsTheAnswer)
{
    auto token = std::make_shared<int>(0);
    auto *receiver = new QObject;
    std::atomic<bool> worked{false};
    bool delivered = false;

    hold();
    owner::ask(
        owned, receiver,
        [&worked](Owned &) {
            worked = true;
            return 1;
        },
        [token, &delivered](int) { delivered = true; });
    delete receiver;
    release();

    flushWorker(); // the answer is queued to the GUI thread by now
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);

    EXPECT_TRUE(worked.load());
    EXPECT_FALSE(delivered);
    EXPECT_EQ(token.use_count(), 1);
}

TEST_F(OwnerAcrossThreads, CallWaitsForTheOwnerThreadsResult)
{
    EXPECT_EQ(owner::call(owned, [](Owned &) { return QThread::currentThread(); }), &worker);

    // The function runs while the caller waits, so it may use the caller's locals.
    int local = 1;
    owner::call(owned, [&local](Owned &o) {
        local += 1;
        o.seen.push_back(local);
    });
    EXPECT_EQ(local, 2);
    EXPECT_EQ(owner::call(owned, [](Owned &o) { return o.seen; }), std::vector<int>{2});
}

TEST_F(OwnerAcrossThreads, CallReleasedWithAnEmptyResultWhenTheOwnerDiesFirst)
{
    Owned *const target = owned;
    std::atomic<bool> ran{false};
    QString result = QStringLiteral("unset");

    hold([target] { delete target; });
    std::thread caller([&] {
        result = owner::call(target, [&ran](Owned &) {
            ran = true;
            return QStringLiteral("ran");
        });
    });

    // Only let the owner die once the blocking call is really queued to it.
    bool queued = false;
    for (long i = 0; i < 100'000'000 && !queued; ++i) {
        queued = target->pendingEvents() > 0;
        if (!queued)
            std::this_thread::yield();
    }
    ASSERT_TRUE(queued);
    release();
    caller.join(); // hangs here if discarding the call did not release the caller

    EXPECT_FALSE(ran.load());
    EXPECT_EQ(result, QString());
}

TEST_F(OwnerAcrossThreads, DestroyCoreFromAnotherThreadDeletesOnTheOwnersThread)
{
    QPointer<Owned> core(owned);
    std::atomic<QThread *> destroyedOn{nullptr};
    QObject::connect(
        owned, &QObject::destroyed, owned,
        [&destroyedOn] { destroyedOn = QThread::currentThread(); }, Qt::DirectConnection);

    hold();
    owner::destroyCore(core);
    EXPECT_EQ(destroyedOn.load(), nullptr) << "gone only after its thread ran the deletion";
    release();

    for (int i = 0; i < 100 && destroyedOn.load() == nullptr; ++i)
        flushWorker();
    EXPECT_EQ(destroyedOn.load(), &worker);
    EXPECT_TRUE(core.isNull());
    owner::destroyCore(core);
}
