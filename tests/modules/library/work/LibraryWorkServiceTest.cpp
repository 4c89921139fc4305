// The work service over a real worker on the real library thread: consent,
// the output-live rule, the mirrored progress, re-queueing from the store
// and shutdown. A stand-in probe says when output goes live.

#include "IndexingTestSupport.h"

#include "modules/core/config/ConfigManager.h"
#include "modules/library/models/MediaEntry.h"
#include "modules/library/work/LibraryWorkService.h"
#include "modules/library/work/LibraryWorker.h"
#include "tests/engine/codec/support/MediaFixtures.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSemaphore>
#include <QSignalSpy>

#include <functional>
#include <memory>

namespace library_test {

// Says when the first output goes live and the last one goes quiet.
class FakeOutputProbe : public QObject
{
    Q_OBJECT

signals:
    void liveChanged(bool live);
};

namespace {

// A transcode that reports one attempt, then a second at higher quality.
class RetryingWorker : public LibraryWorker
{
public:
    using LibraryWorker::LibraryWorker;

protected:
    codec::TranscodeResult transcodeFile(const QString &, const QString &,
                                         const codec::TranscodeOptions &options) override
    {
        options.progress(0, 1000, 1);
        options.progress(100, 1000, 2);
        codec::TranscodeResult result;
        result.status = codec::TranscodeStatus::QualityGate;
        return result;
    }
};

class LibraryWorkServiceTest : public LibraryFolderTest
{
protected:
    void SetUp() override
    {
        LibraryFolderTest::SetUp();
        ConfigManager::setStorageLocationOverride(path(QStringLiteral("data")));
        exec(QStringLiteral("INSERT INTO directory_mappings (id, directory_id, device_name, path) "
                            "VALUES ('m1', 'd1', '%1', '%2')")
                 .arg(kThisComputer, root()));
    }

    void TearDown() override
    {
        service.reset();
        ConfigManager::setStorageLocationOverride(QString());
        LibraryFolderTest::TearDown();
    }

    void start(const QString &databasePath = {}, bool retrying = false)
    {
        const QString store = databasePath.isEmpty() ? path(QStringLiteral("arena.db")) : databasePath;
        worker = retrying ? new RetryingWorker(store, path(QStringLiteral("thumbnails")))
                          : new LibraryWorker(store, path(QStringLiteral("thumbnails")));
        worker->setOptimizedCacheDir(path(QStringLiteral("optimized")));
        service = std::make_unique<LibraryWorkService>(worker);
        QObject::connect(&probe, &FakeOutputProbe::liveChanged, service.get(), &LibraryWorkService::setOutputLive);
        service->setRootProvider([this] { return LibraryWorkService::RootList{{QStringLiteral("d1"), root()}}; });
        QObject::connect(service.get(), &LibraryWorkService::directoryImported, service.get(),
                         [this] { ++importsSeen; });
    }

    // Runs the GUI thread's events until the condition holds; the library
    // thread's signals wake it.
    static void waitUntil(const std::function<bool()> &condition)
    {
        while (!condition())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // Runs `call` on the library thread once the calls posted before it ran.
    void onLibraryThread(const std::function<void()> &call) const
    {
        QMetaObject::invokeMethod(worker, call, Qt::BlockingQueuedConnection);
    }

    // A walk of the library folder, waited for to its end: every level
    // fingerprinted and every import done.
    void walk()
    {
        service->checkForChanges();
        waitUntil([&] { return service->foldersIndexed() > 0 && !service->indexing(); });
    }

    QString statusOf(const QString &relative) const
    {
        return scalar(QStringLiteral("SELECT analysis_status FROM media_entries WHERE relative_path = '%1'")
                          .arg(relative))
            .toString();
    }
    QString idOf(const QString &relative) const
    {
        return scalar(QStringLiteral("SELECT id FROM media_entries WHERE relative_path = '%1'").arg(relative))
            .toString();
    }

    // A tone of that many seconds in the library folder.
    QString tone(const QString &relative, int seconds) const
    {
        fixtures::ToneSpec spec;
        spec.durationMs = seconds * 1000;
        std::string error;
        const std::string made = fixtures::makeToneFile(path(QStringLiteral("media")).toStdString(), spec, &error);
        EXPECT_FALSE(made.empty()) << error;
        const QString target = absolute(relative);
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(QString::fromStdString(made), target));
        return target;
    }

    FakeOutputProbe probe;
    LibraryWorker *worker = nullptr;
    std::unique_ptr<LibraryWorkService> service;
    int importsSeen = 0;
};

TEST_F(LibraryWorkServiceTest, AWalkOfUnchangedFoldersCountsEveryLevelAndImportsNothing)
{
    writeFile(QStringLiteral("a.mp3"), 10, 1'700'000'000);
    writeFile(QStringLiteral("one/b.mp3"), 10, 1'700'000'000);
    writeFile(QStringLiteral("two/c.mp3"), 10, 1'700'000'000);
    start();
    walk();
    ASSERT_EQ(importsSeen, 3);
    service.reset();

    start();
    QList<bool> indexing;
    QObject::connect(service.get(), &LibraryWorkService::indexingChanged, service.get(),
                     [&] { indexing.append(service->indexing()); });
    QSignalSpy imported(service.get(), &LibraryWorkService::directoryImported);
    QSignalSpy rootEnqueued(service.get(), &LibraryWorkService::rootEnqueued);
    service->checkForChanges();
    waitUntil([&] { return service->foldersIndexed() == 3 && !service->indexing(); });
    EXPECT_EQ(indexing, (QList<bool>{true, false}));
    EXPECT_EQ(imported.count(), 0);
    ASSERT_EQ(rootEnqueued.count(), 1);
    EXPECT_EQ(rootEnqueued.first().first().toString(), QStringLiteral("d1"));
}

// What the last run left pending comes back without the notice; new work
// found later, while not consented, raises it.
TEST_F(LibraryWorkServiceTest, ARequeueRaisesNoNoticeButNewWorkDoes)
{
    for (int i = 0; i < 40; ++i)
        writeFile(QStringLiteral("song%1.mp3").arg(i), 10, 1'700'000'000);
    start();
    walk();
    waitUntil([&] { return service->pending() == 40; });
    service.reset();

    start();
    service->enqueuePendingFromDatabase(db());
    waitUntil([&] { return service->pending() == 40; });
    EXPECT_FALSE(service->changesDetected());

    writeFile(QStringLiteral("new.mp3"), 10, 1'700'000'000);
    walk();
    waitUntil([&] { return service->pending() == 41; });
    EXPECT_TRUE(service->changesDetected());
    service->dismissChangesNotice();
    EXPECT_FALSE(service->changesDetected());
}

TEST_F(LibraryWorkServiceTest, ConsentIsAskedForThePendingCountAndRefusedWhileLive)
{
    for (int i = 0; i < 12; ++i)
        writeFile(QStringLiteral("song%1.mp3").arg(i), 10, 1'700'000'000);
    start();
    walk();
    waitUntil([&] { return service->pending() == 12; });
    QSignalSpy asked(service.get(), &LibraryWorkService::consentRequested);
    service->requestResume();
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.first().first().toInt(), 12);

    // Live by the signal, and live by the provider's answer alone.
    struct Case
    {
        const char *name;
        bool bySignal;
    };
    for (const Case &c : {Case{"signal", true}, Case{"provider", false}}) {
        SCOPED_TRACE(c.name);
        bool live = !c.bySignal;
        service->setOutputLiveProvider([&live] { return live; });
        if (c.bySignal)
            emit probe.liveChanged(true);
        MessageCapture capture;
        service->confirmResume();
        EXPECT_FALSE(service->running());
        EXPECT_TRUE(service->blockedByPlayback());
        EXPECT_EQ(capture.texts(QtInfoMsg, kScannerCategory),
                  QStringList{QStringLiteral("Resume refused: output is live")});
        live = false;
        emit probe.liveChanged(false);
        EXPECT_FALSE(service->blockedByPlayback());
    }
}

TEST_F(LibraryWorkServiceTest, GoingLiveCancelsTheRunningAnalysisAndOffAirOnlyIndexingResumes)
{
    tone(QStringLiteral("long.wav"), 30);
    start();
    walk();
    waitUntil([&] { return service->pending() == 1; });

    // The library thread waits in its first progress report until the
    // output has gone live here.
    QSemaphore running;
    QSemaphore goOn;
    QSignalSpy busy(service.get(), &LibraryWorkService::busyChanged);
    QObject::connect(
        worker, &LibraryWorker::analyzeProgress, worker,
        [&] {
            if (running.available() == 0 && goOn.available() == 0) {
                running.release();
                goOn.acquire();
            }
        },
        Qt::DirectConnection);
    service->confirmResume();
    ASSERT_TRUE(service->running());
    running.acquire();
    emit probe.liveChanged(true);
    EXPECT_FALSE(service->running());
    EXPECT_TRUE(service->blockedByPlayback());
    goOn.release(2);

    waitUntil([&] { return busy.count() == 2; });
    EXPECT_EQ(service->pending(), 1);
    EXPECT_EQ(statusOf(QStringLiteral("long.wav")), QStringLiteral("pending"));

    emit probe.liveChanged(false);
    writeFile(QStringLiteral("more/b.mp3"), 10, 1'700'000'000);
    walk();
    waitUntil([&] { return service->pending() == 2; });
    EXPECT_FALSE(service->running());
    EXPECT_EQ(statusOf(QStringLiteral("long.wav")), QStringLiteral("pending"));
    EXPECT_EQ(statusOf(QStringLiteral("more/b.mp3")), QStringLiteral("pending"));
}

TEST_F(LibraryWorkServiceTest, TheOperatorsRequestsQueueInOrderAndRunWithoutConsent)
{
    start();
    emit probe.liveChanged(true);
    service->enqueueUserRequested(QStringLiteral("v1"), absolute(QStringLiteral("v.mp4")), true);
    service->enqueueUserRequested(QStringLiteral("a1"), absolute(QStringLiteral("a.wav")), false);
    QList<quint32> kinds;
    QStringList entries;
    onLibraryThread([&] {
        for (const Job &job : worker->queue().lane(0)) {
            kinds.append(job.kind);
            entries.append(job.entryId);
        }
    });
    EXPECT_EQ(kinds, (QList<quint32>{Job::Thumbnail, Job::Playability, Job::Analyze, Job::Analyze}));
    EXPECT_EQ(entries, (QStringList{QStringLiteral("v1"), QStringLiteral("v1"), QStringLiteral("v1"),
                                    QStringLiteral("a1")}));
    onLibraryThread([&] { worker->clearQueue(); });

    emit probe.liveChanged(false);
    const QString file = tone(QStringLiteral("short.wav"), 1);
    walk();
    const QString id = idOf(QStringLiteral("short.wav"));
    ASSERT_EQ(service->pending(), 1);
    service->dismissChangesNotice();
    service->enqueueUserRequested(id, file, false);
    waitUntil([&] { return statusOf(QStringLiteral("short.wav")) == QLatin1String("completed"); });
    EXPECT_FALSE(service->running());
    EXPECT_EQ(service->pending(), 0);
    EXPECT_FALSE(service->changesDetected());
}

TEST_F(LibraryWorkServiceTest, ADrainedQueueEndsConsentAndClearsTheJobState)
{
    tone(QStringLiteral("short.wav"), 2);
    start();
    walk();
    waitUntil([&] { return service->pending() == 1; });
    QStringList labels;
    QObject::connect(service.get(), &LibraryWorkService::currentLabelChanged, service.get(),
                     [&] { labels.append(service->currentLabel()); });
    QList<double> progress;
    QObject::connect(service.get(), &LibraryWorkService::progressChanged, service.get(),
                     [&] { progress.append(service->progress()); });
    QSignalSpy consent(service.get(), &LibraryWorkService::runningChanged);
    service->confirmResume();
    waitUntil([&] { return !service->running(); });

    EXPECT_EQ(consent.count(), 2);
    EXPECT_EQ(labels.first(), QStringLiteral("short.wav"));
    EXPECT_TRUE(progress.contains(1.0));
    EXPECT_FALSE(service->busy());
    EXPECT_TRUE(service->currentLabel().isEmpty());
    EXPECT_EQ(service->progress(), 0.0);
    EXPECT_TRUE(service->progressEntryId().isEmpty());
    EXPECT_EQ(statusOf(QStringLiteral("short.wav")), QStringLiteral("completed"));
}

TEST_F(LibraryWorkServiceTest, OptimizingShowsOnlyWhileAnOptimizeRunsWithTheRetryLabel)
{
    writeFile(QStringLiteral("clip.mp4"), 100, 1'700'000'000);
    start({}, true);
    walk();
    const QString id = idOf(QStringLiteral("clip.mp4"));
    exec(QStringLiteral("UPDATE media_entries SET optimize_state = 'queued' WHERE id = '%1'").arg(id));
    QStringList labels;
    QObject::connect(service.get(), &LibraryWorkService::currentLabelChanged, service.get(),
                     [&] { labels.append(service->currentLabel()); });
    QList<bool> optimizing;
    QObject::connect(service.get(), &LibraryWorkService::busyChanged, service.get(),
                     [&] { optimizing.append(service->optimizing()); });
    service->requestOptimize(id, absolute(QStringLiteral("clip.mp4")));
    waitUntil([&] { return optimizing.size() == 2; });
    EXPECT_EQ(optimizing, (QList<bool>{true, false}));
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Optimizing clip.mp4"),
                                   QStringLiteral("Optimizing clip.mp4 (retrying at higher quality)"), QString()}));
    EXPECT_FALSE(service->running());
}

TEST_F(LibraryWorkServiceTest, EntriesOfAFolderUnavailableHereAreNotQueuedAgain)
{
    exec(QStringLiteral("INSERT INTO directories (id, name) VALUES ('d2', 'Elsewhere')"));
    exec(QStringLiteral("INSERT INTO directory_mappings (id, directory_id, device_name, path) "
                        "VALUES ('m2', 'd2', '%1', '%2')")
             .arg(kThisComputer, path(QStringLiteral("not-here"))));
    for (const QString &directory : {QStringLiteral("d1"), QStringLiteral("d2")}) {
        MediaEntry entry;
        entry.setDirectoryId(directory);
        entry.setRelativePath(QStringLiteral("song.mp3"));
        entry.setFilename(QStringLiteral("song.mp3"));
        ASSERT_TRUE(entry.save(db()));
    }
    start();
    emit probe.liveChanged(true);
    service->enqueuePendingFromDatabase(db());
    waitUntil([&] { return service->pending() > 0; });
    QStringList files;
    onLibraryThread([&] {
        for (const Job &job : worker->queue().lane(4))
            files.append(job.filePath);
    });
    EXPECT_EQ(files, QStringList{absolute(QStringLiteral("song.mp3"))});
}

TEST_F(LibraryWorkServiceTest, AFailedConnectionShowsOnceAndJobsStillCount)
{
    QFile blocker(path(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    start(path(QStringLiteral("not-a-folder/arena.db")));
    QSignalSpy unavailable(service.get(), &LibraryWorkService::databaseUnavailableChanged);
    waitUntil([&] { return service->databaseUnavailable(); });
    service->enqueueRoot(QStringLiteral("d1"), root());
    waitUntil([&] { return service->indexing(); });
    EXPECT_EQ(unavailable.count(), 1);
    EXPECT_EQ(service->foldersIndexed(), 0);
}

TEST_F(LibraryWorkServiceTest, ShuttingDownDuringAnAnalysisStopsTheThreadCleanly)
{
    tone(QStringLiteral("long.wav"), 30);
    start();
    walk();
    waitUntil([&] { return service->pending() == 1; });
    service->confirmResume();
    waitUntil([&] { return service->progress() > 0.0; });

    MessageCapture capture;
    service.reset();
    EXPECT_TRUE(capture.allWarnings().filter(QStringLiteral("did not stop cleanly")).isEmpty());
    EXPECT_EQ(statusOf(QStringLiteral("long.wav")), QStringLiteral("pending"));
}

} // namespace
} // namespace library_test

#include "LibraryWorkServiceTest.moc"
