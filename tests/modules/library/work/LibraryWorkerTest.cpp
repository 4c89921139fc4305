// The worker's frame: admission, the pump, cancellation and re-queueing,
// progress throttling, the optimized-folder sweep and a failed connection.

#include "WorkerTestSupport.h"

#include "modules/library/playability/PlayabilityStore.h"

#include <QDir>
#include <QFile>

namespace library_test {
namespace {

class LibraryWorkerTest : public WorkerTest
{
};

// Background analyses of files that do not exist: the real handler fails at
// once, so what matters is only whether a job is taken.
QList<Job> backgroundAnalyses(int count)
{
    QList<Job> jobs;
    for (int i = 0; i < count; ++i) {
        Job job;
        job.kind = Job::Analyze;
        job.entryId = QStringLiteral("e%1").arg(i);
        job.filePath = QStringLiteral("/nowhere/e%1.wav").arg(i);
        jobs.append(job);
    }
    return jobs;
}

TEST_F(LibraryWorkerTest, BackgroundProcessingWaitsForAdmissionThenRunsOnePerTurn)
{
    open();
    worker->enqueueMany(backgroundAnalyses(2));
    drain();
    EXPECT_TRUE(eventsStartingWith(QStringLiteral("jobStarted")).isEmpty());
    EXPECT_FALSE(events.contains(QStringLiteral("queueDrained")));
    EXPECT_EQ(events.last(), QStringLiteral("queueSizeChanged 2 2 0"));

    events.clear();
    worker->setAdmitProcessing(true);
    drain();
    EXPECT_EQ(events, (QStringList{
                          QStringLiteral("jobStarted 3 e0.wav"),
                          QStringLiteral("entryChanged e0"),
                          QStringLiteral("jobFinished 3"),
                          QStringLiteral("queueSizeChanged 1 1 0"),
                          QStringLiteral("jobStarted 3 e1.wav"),
                          QStringLiteral("entryChanged e1"),
                          QStringLiteral("jobFinished 3"),
                          QStringLiteral("queueSizeChanged 0 0 0"),
                          QStringLiteral("queueSizeChanged 0 0 0"),
                          QStringLiteral("queueDrained"),
                      }));
}

TEST_F(LibraryWorkerTest, NothingRunsWithoutAdmitAnyNotEvenTheOperatorsRequestsOrAWalk)
{
    open();
    worker->setAdmitAnyNow(false);
    Job request = backgroundAnalyses(1).first();
    request.userRequested = true;
    worker->enqueue(request);
    worker->enqueue(levelJob(Job::HashDirectory, QString()));
    drain();
    EXPECT_TRUE(eventsStartingWith(QStringLiteral("jobStarted")).isEmpty());
    EXPECT_EQ(worker->queue().size(), 2);

    worker->setAdmitAnyNow(true);
    drain();
    // The walk of the root finds it new and queues its import.
    EXPECT_EQ(eventsStartingWith(QStringLiteral("jobStarted")),
              (QStringList{QStringLiteral("jobStarted 3 e0.wav"), QStringLiteral("jobStarted 1 ") + root(),
                           QStringLiteral("jobStarted 0 ") + root()}));
    EXPECT_EQ(worker->queue().size(), 0);
}

// A processing job that fails comes back only when a cancel was asked for
// while it ran, in its own lane.
TEST_F(LibraryWorkerTest, AFailedJobReturnsToItsLaneOnlyWhenCancelled)
{
    struct Case
    {
        const char *entryId;
        bool cancel;
        int lane3AfterRun;
    };
    open();
    worker->setAdmitProcessing(true);
    for (const Case &c : {Case{"cancelled", true, 1}, Case{"failed", false, 0}}) {
        SCOPED_TRACE(c.entryId);
        int runs = 0;
        worker->thumbnail = [&](const Job &) {
            ++runs;
            if (c.cancel)
                worker->cancelCurrent();
            return false;
        };
        worker->enqueue(entryJob(Job::Thumbnail, QString::fromLatin1(c.entryId), QStringLiteral("/nowhere/clip.mp4")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(worker->queue().lane(3).size(), c.lane3AfterRun);
        EXPECT_TRUE(worker->queue().lane(0).isEmpty());

        // The cancel touched only the job that was running: the job that
        // came back runs to its end.
        worker->thumbnail = [&](const Job &) {
            ++runs;
            return !worker->cancelRequested();
        };
        drain();
        EXPECT_EQ(runs, 1 + c.lane3AfterRun);
        EXPECT_EQ(worker->queue().size(), 0);
    }
}

TEST_F(LibraryWorkerTest, TwoEnqueuesInOneTurnCauseOnePumpAndDuplicatesEmitNothing)
{
    open();
    const QList<Job> jobs = backgroundAnalyses(2);
    worker->enqueue(jobs[0]);
    worker->enqueue(jobs[1]);
    drain();
    // One size report per enqueue, then one pump turn that takes nothing.
    EXPECT_EQ(events, (QStringList{QStringLiteral("queueSizeChanged 1 1 0"), QStringLiteral("queueSizeChanged 2 2 0"),
                                   QStringLiteral("queueSizeChanged 2 2 0")}));

    events.clear();
    worker->enqueueMany(jobs);
    worker->enqueueMany({});
    drain();
    EXPECT_TRUE(events.isEmpty()) << events.join(QLatin1Char('|')).toStdString();
}

// A store that cannot be opened, and none at all (the library manager had
// no database): no job ever runs.
class FailedConnectionTest : public LibraryWorkerTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(FailedConnectionTest, IsReportedOnceAndRunsNothing)
{
    QFile blocker(path(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString store = QString::fromLatin1(GetParam());
    worker = std::make_unique<TestWorker>(store.isEmpty() ? store : path(store), thumbnails());
    int ran = 0;
    QObject::connect(worker.get(), &LibraryWorker::jobStarted, worker.get(), [&] { ++ran; });
    int unavailable = 0;
    QObject::connect(worker.get(), &LibraryWorker::databaseUnavailable, worker.get(), [&] { ++unavailable; });
    QList<int> totals;
    QObject::connect(worker.get(), &LibraryWorker::queueSizeChanged, worker.get(),
                     [&](int total) { totals.append(total); });

    MessageCapture capture;
    worker->openDatabase();
    worker->enqueue(levelJob(Job::HashDirectory, QString()));
    Job request = backgroundAnalyses(1).first();
    request.userRequested = true;
    worker->enqueue(request);
    worker->setAdmitProcessing(true);
    drain();

    EXPECT_EQ(unavailable, 1);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(totals, (QList<int>{1, 2}));
    EXPECT_EQ(capture.texts(QtCriticalMsg, kScannerCategory),
              QStringList{QStringLiteral("Worker could not open its database connection")});
}

INSTANTIATE_TEST_SUITE_P(Stores, FailedConnectionTest, ::testing::Values("not-a-folder/arena.db", ""));

TEST_F(LibraryWorkerTest, ProgressPassesHundredthsTheEndAndBackwardSteps)
{
    open();
    QList<double> passed;
    QObject::connect(worker.get(), &LibraryWorker::analyzeProgress, worker.get(),
                     [&](const QString &, double value) { passed.append(value); });
    worker->setAdmitProcessing(true);
    worker->analyze = [&](const Job &job) {
        for (double value : {0.004, 0.009, 0.012, 0.02, 1.0, 0.5})
            worker->reportAnalyzeProgress(job.entryId, value);
        return true;
    };
    worker->enqueue(backgroundAnalyses(1).first());
    drain();
    EXPECT_EQ(passed, (QList<double>{0.004, 0.02, 1.0, 0.5}));

    // A new job starts the rule afresh.
    passed.clear();
    worker->analyze = [&](const Job &job) {
        worker->reportAnalyzeProgress(job.entryId, 0.001);
        return true;
    };
    worker->enqueue(backgroundAnalyses(1).first());
    drain();
    EXPECT_EQ(passed, (QList<double>{0.001}));
}

// Optimized copies that an entry names stay; anything else in an absolute
// folder goes, and a copy whose file vanished is forgotten. A relative folder
// is never swept.
TEST_F(LibraryWorkerTest, TheSweepKeepsReferencedCopiesAndOnlyEverCleansAnAbsoluteFolder)
{
    const QString kept = addEntry(QStringLiteral("kept.mp4"), MediaEntry::Video);
    const QString gone = addEntry(QStringLiteral("gone.mp4"), MediaEntry::Video);
    ASSERT_TRUE(QDir().mkpath(optimized()));
    const QString keptCopy = QDir(optimized()).filePath(kept + QStringLiteral("-10-20.mov"));
    const QString stray = QDir(optimized()).filePath(QStringLiteral("stray.mov"));
    const QString hidden = QDir(optimized()).filePath(QStringLiteral(".partial"));
    for (const QString &file : {keptCopy, stray, hidden}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(playability_store::storeOptimizeOutcome(db(), kept, playability::kDone, QStringLiteral("CpuDecode"),
                                                        QStringLiteral("10-20"), keptCopy));
    ASSERT_TRUE(playability_store::storeOptimizeOutcome(db(), gone, playability::kDone, QStringLiteral("CpuDecode"),
                                                        QStringLiteral("10-20"),
                                                        QDir(optimized()).filePath(gone + QStringLiteral("-1-2.mov"))));

    // A relative folder: the sweep leaves it alone, whatever it holds.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(path(QString())));
    {
        TestWorker relative(path(QStringLiteral("arena.db")), thumbnails());
        relative.setOptimizedCacheDir(QStringLiteral("optimized"));
        relative.openDatabase();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    ASSERT_TRUE(QDir::setCurrent(previous));
    EXPECT_TRUE(QFile::exists(stray));
    EXPECT_TRUE(QFile::exists(hidden));
    EXPECT_EQ(entryValue(gone, QStringLiteral("optimize_state")), QStringLiteral("done"));

    open();
    EXPECT_TRUE(QFile::exists(keptCopy));
    EXPECT_FALSE(QFile::exists(stray));
    EXPECT_FALSE(QFile::exists(hidden));
    EXPECT_EQ(entryValue(kept, QStringLiteral("optimize_state")), QStringLiteral("done"));
    EXPECT_TRUE(entryValue(gone, QStringLiteral("optimize_state")).isEmpty());
    EXPECT_TRUE(entryValue(gone, QStringLiteral("optimized_path")).isEmpty());
}

} // namespace
} // namespace library_test
