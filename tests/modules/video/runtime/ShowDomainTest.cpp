#include "modules/video/runtime/ShowDomain.h"

#include "modules/core/threading/Owner.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "tests/support/Threads.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <mutex>
#include <vector>

namespace {

// What happened to the probes, from whichever thread it happened on.
class Journal
{
public:
    struct Entry
    {
        QString name;
        QThread *thread;
    };

    void deleted(const QString &name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deleted.push_back({name, QThread::currentThread()});
    }

    std::vector<Entry> deletions() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deleted;
    }

    std::vector<std::string> deletedNames() const
    {
        std::vector<std::string> names;
        for (const Entry &entry : deletions())
            names.push_back(entry.name.toStdString());
        return names;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_deleted;
};

class Probe : public QObject
{
public:
    Probe(std::shared_ptr<Journal> journal, QString name, QObject *parent = nullptr)
        : QObject(parent)
        , m_journal(std::move(journal))
        , m_name(std::move(name))
    {
    }
    ~Probe() override { m_journal->deleted(m_name); }

private:
    std::shared_ptr<Journal> m_journal;
    QString m_name;
};

// Starts a timer in its constructor: made on the show thread, it fires there.
class TimedProbe : public QObject
{
public:
    TimedProbe()
        : builtOn(QThread::currentThread())
    {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, timer, [this] { firedOn = QThread::currentThread(); });
        timer->start(0);
    }

    QThread *const builtOn;
    std::atomic<QThread *> firedOn{nullptr};
};

struct Tally
{
    int copies = 0;
    int moves = 0;
};

struct Counted
{
    Counted(Tally *tally, QString text)
        : tally(tally)
        , text(std::move(text))
    {
    }
    Counted(const Counted &other)
        : tally(other.tally)
        , text(other.text)
    {
        ++tally->copies;
    }
    Counted(Counted &&other) noexcept
        : tally(other.tally)
        , text(std::move(other.text))
    {
        ++tally->moves;
    }

    Tally *tally;
    QString text;
};

// Takes its arguments the way the real show-thread objects do: a value to
// keep and a bundle that can only be moved.
class Holder : public QObject
{
public:
    Holder(Counted kept, std::unique_ptr<int> bundle)
        : kept(std::move(kept))
        , bundle(std::move(bundle))
    {
    }

    Counted kept;
    std::unique_ptr<int> bundle;
};

using testsupport::pumpUntil;
using testsupport::taskName;

int tasksNamedShow()
{
    return testsupport::tasksNamed("show");
}

QThread *showThreadOf(ShowDomain &domain)
{
    QThread *thread = nullptr;
    domain.runAndWait([&thread] { thread = QThread::currentThread(); });
    return thread;
}

// Counts the domain's warnings; on the nth one it opens a gate, so a test can
// keep the show thread busy for exactly as many waits as it wants.
struct WarningGate
{
    static inline std::mutex mutex;
    static inline std::vector<QString> texts;
    static inline int openAfter = 0;
    static inline std::shared_ptr<std::promise<void>> gate;

    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type != QtWarningMsg || qstrcmp(context.category, "svl.show.domain") != 0)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        texts.push_back(text);
        if (int(texts.size()) == openAfter)
            gate->set_value();
    }
};

class ShowDomainTest : public ::testing::Test
{
protected:
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
};

} // namespace

TEST_F(ShowDomainTest, HostsAThreadNamedShowThatEndsWithTheDomain)
{
    // Show threads of earlier tests may still be leaving the OS.
    ASSERT_TRUE(pumpUntil([] { return tasksNamedShow() == 0; }));
    auto domain = std::make_unique<ShowDomain>();

    pid_t tid = 0;
    domain->runAndWait([&tid] { tid = gettid(); });
    EXPECT_NE(tid, gettid());
    EXPECT_EQ(taskName(tid), "show");
    EXPECT_EQ(tasksNamedShow(), 1);

    domain->make<Probe>(journal, QStringLiteral("left over"));
    domain.reset();

    EXPECT_EQ(journal->deletedNames(), std::vector<std::string>{"left over"});
    EXPECT_TRUE(pumpUntil([tid] { return taskName(tid).empty(); }));
    EXPECT_TRUE(pumpUntil([] { return tasksNamedShow() == 0; }));
}

TEST_F(ShowDomainTest, MakeBuildsOnTheShowThreadWhereItsTimersRun)
{
    ShowDomain domain;
    QThread *showThread = showThreadOf(domain);

    TimedProbe *made = domain.make<TimedProbe>();

    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->builtOn, showThread);
    EXPECT_EQ(made->thread(), showThread);
    EXPECT_EQ(made->parent(), nullptr);
    EXPECT_EQ(domain.adoptedCount(), 1);
    EXPECT_TRUE(pumpUntil([made] { return made->firedOn.load() != nullptr; }));
    EXPECT_EQ(made->firedOn.load(), showThread);
}

TEST_F(ShowDomainTest, MakeCopiesLvaluesAndMovesRvalues)
{
    struct Case
    {
        const char *name;
        bool asRvalue;
        int copies;
        bool sourceKeepsText;
    };
    const Case cases[] = {
        {"lvalue", false, 1, true},
        {"rvalue", true, 0, false},
    };

    ShowDomain domain;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tally tally;
        Counted source(&tally, QStringLiteral("routing"));

        Holder *made = c.asRvalue ? domain.make<Holder>(std::move(source), std::make_unique<int>(7))
                                  : domain.make<Holder>(source, std::make_unique<int>(7));

        ASSERT_NE(made, nullptr);
        EXPECT_EQ(tally.copies, c.copies);
        EXPECT_EQ(made->kept.text.toStdString(), "routing");
        EXPECT_EQ(source.text == QStringLiteral("routing"), c.sourceKeepsText);
        ASSERT_TRUE(made->bundle);
        EXPECT_EQ(*made->bundle, 7);
    }
    EXPECT_EQ(domain.adoptedCount(), 2);
}

TEST_F(ShowDomainTest, AdoptMovesTheObjectWithItsChildrenAndTimers)
{
    ShowDomain domain;
    QThread *showThread = showThreadOf(domain);

    auto *adopted = new Probe(journal, QStringLiteral("adopted"));
    auto *child = new QObject(adopted);
    auto *timer = new QTimer(adopted);
    std::atomic<QThread *> firedOn{nullptr};
    QObject::connect(timer, &QTimer::timeout, timer, [&firedOn] { firedOn = QThread::currentThread(); });
    timer->setSingleShot(true);
    timer->start(0);

    domain.adoptObject(adopted);

    EXPECT_EQ(adopted->thread(), showThread);
    EXPECT_EQ(child->thread(), showThread);
    EXPECT_EQ(domain.adoptedCount(), 1);
    EXPECT_TRUE(pumpUntil([&firedOn] { return firedOn.load() != nullptr; }));
    EXPECT_EQ(firedOn.load(), showThread);

    domain.adoptObject(nullptr);
    EXPECT_EQ(domain.adoptedCount(), 1);

    // Qt will not move an object with a parent: it stays with its parent,
    // which deletes it on this thread, and the domain never touches it.
    QObject owner;
    auto *parented = new Probe(journal, QStringLiteral("parented"), &owner);
    domain.adoptObject(parented);
    EXPECT_EQ(parented->thread(), QThread::currentThread());
    EXPECT_EQ(domain.adoptedCount(), 1);
}

TEST_F(ShowDomainTest, DestroyDeletesAHeldObjectOnTheShowThreadAfterItsQueuedCalls)
{
    ShowDomain domain;
    QThread *showThread = showThreadOf(domain);
    Probe *made = domain.make<Probe>(journal, QStringLiteral("made"));
    auto *adopted = new Probe(journal, QStringLiteral("adopted"));
    domain.adoptObject(adopted);

    auto calls = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 50; ++i)
        owner::post(adopted, [calls](Probe &) { ++*calls; });
    domain.destroy(adopted);

    // Deleted when destroy returns, on the show thread, after every call
    // queued to it before.
    ASSERT_EQ(journal->deletions().size(), 1u);
    EXPECT_EQ(journal->deletedNames()[0], "adopted");
    EXPECT_EQ(journal->deletions()[0].thread, showThread);
    EXPECT_EQ(calls->load(), 50);
    EXPECT_EQ(domain.adoptedCount(), 1);

    domain.destroy(made);
    EXPECT_EQ(journal->deletedNames(), (std::vector<std::string>{"adopted", "made"}));
    EXPECT_EQ(journal->deletions()[1].thread, showThread);
    EXPECT_EQ(domain.adoptedCount(), 0);
}

TEST_F(ShowDomainTest, DestroyOfWhatItDoesNotHold)
{
    ShowDomain domain;
    Probe *kept = domain.make<Probe>(journal, QStringLiteral("kept"));

    // Never received: deleted at once, here.
    auto *stranger = new Probe(journal, QStringLiteral("stranger"));
    domain.destroy(stranger);
    ASSERT_EQ(journal->deletions().size(), 1u);
    EXPECT_EQ(journal->deletedNames()[0], "stranger");
    EXPECT_EQ(journal->deletions()[0].thread, QThread::currentThread());

    domain.destroy(nullptr);
    EXPECT_EQ(domain.adoptedCount(), 1);

    // Adopted, then deleted by its own means: no longer counted, and its
    // dangling address is recognised and not deleted again.
    auto *selfDeleting = new Probe(journal, QStringLiteral("self-deleting"));
    domain.adoptObject(selfDeleting);
    EXPECT_EQ(domain.adoptedCount(), 2);
    domain.runAndWait([selfDeleting] { delete selfDeleting; });
    EXPECT_EQ(domain.adoptedCount(), 1);
    domain.destroy(selfDeleting);
    domain.destroy(nullptr);

    EXPECT_EQ(journal->deletedNames(), (std::vector<std::string>{"stranger", "self-deleting"}));
    EXPECT_EQ(domain.adoptedCount(), 1);
    EXPECT_EQ(kept->thread(), showThreadOf(domain));
}

TEST_F(ShowDomainTest, DestroyingTheDomainDeletesLastReceivedFirstOnTheShowThread)
{
    auto domain = std::make_unique<ShowDomain>();
    QThread *showThread = showThreadOf(*domain);

    domain->make<Probe>(journal, QStringLiteral("A"));
    auto *b = new Probe(journal, QStringLiteral("B"));
    domain->adoptObject(b);
    auto *gone = new Probe(journal, QStringLiteral("gone"));
    domain->adoptObject(gone);
    domain->make<Probe>(journal, QStringLiteral("C"));
    domain->runAndWait([gone] { delete gone; });

    domain.reset();

    const std::vector<Journal::Entry> deletions = journal->deletions();
    ASSERT_EQ(deletions.size(), 4u);
    EXPECT_EQ(journal->deletedNames(), (std::vector<std::string>{"gone", "C", "B", "A"}));
    for (const Journal::Entry &entry : deletions)
        EXPECT_EQ(entry.thread, showThread) << entry.name.toStdString();
}

TEST_F(ShowDomainTest, BusyShowThreadIsReportedAfterEveryWaitAndWaitedFor)
{
    constexpr int kShortSliceMs = 10;
    ShowDomain domain(kShortSliceMs);
    QThread *showThread = showThreadOf(domain);

    auto *busy = new QObject;
    domain.adoptObject(busy);
    auto *doomed = new Probe(journal, QStringLiteral("doomed"));
    domain.adoptObject(doomed);

    WarningGate::texts.clear();
    WarningGate::openAfter = 2;
    WarningGate::gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = WarningGate::gate->get_future().share();
    owner::post(busy, [opened](QObject &) { opened.wait(); });

    const QtMessageHandler previous = qInstallMessageHandler(&WarningGate::handler);
    domain.destroy(doomed);
    qInstallMessageHandler(previous);
    const std::vector<Journal::Entry> deletions = journal->deletions();
    const std::vector<QString> warnings = WarningGate::texts;
    if (warnings.size() < 2u)
        WarningGate::gate->set_value(); // gave up waiting: free the thread so the test can end

    // The thread may take one more slice to get going after the gate opens.
    EXPECT_GE(warnings.size(), 2u);
    for (const QString &text : warnings)
        EXPECT_EQ(text.toStdString(), "Still waiting for the show thread to destroy an object");
    ASSERT_EQ(deletions.size(), 1u);
    EXPECT_EQ(deletions[0].thread, showThread);
}

TEST_F(ShowDomainTest, RunAndWaitOnTheShowThreadRunsAtOnce)
{
    ShowDomain domain;
    auto *host = new QObject;
    domain.adoptObject(host);

    // Waiting there for work queued behind the waiting call could never end.
    std::atomic<bool> ranInline{false};
    owner::post(host, [&domain, &ranInline](QObject &) {
        bool ran = false;
        domain.runAndWait([&ran] { ran = true; });
        ranInline = ran;
    });
    domain.runAndWait([] {});

    EXPECT_TRUE(ranInline.load());
}
