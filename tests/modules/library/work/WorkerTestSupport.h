#pragma once

#include "IndexingTestSupport.h"

#include "modules/library/models/MediaEntry.h"
#include "modules/library/work/LibraryWorker.h"
#include "tests/engine/codec/support/MediaFixtures.h"

#include <QCoreApplication>
#include <QEvent>

#include <functional>
#include <memory>

namespace library_test {

// The worker with the handlers a test may stop midway. Without a stand-in
// each handler is the real one.
class TestWorker : public LibraryWorker
{
public:
    using LibraryWorker::LibraryWorker;
    using LibraryWorker::cancelRequested;
    using LibraryWorker::reportAnalyzeProgress;

    std::function<bool(const Job &)> thumbnail;
    std::function<bool(const Job &)> analyze;
    std::function<codec::TranscodeResult(const QString &, const QString &, const codec::TranscodeOptions &)>
        transcode;

    bool runRealAnalyze(const Job &job) { return LibraryWorker::executeAnalyze(job); }

protected:
    bool executeThumbnail(const Job &job) override
    {
        return thumbnail ? thumbnail(job) : LibraryWorker::executeThumbnail(job);
    }
    bool executeAnalyze(const Job &job) override
    {
        return analyze ? analyze(job) : LibraryWorker::executeAnalyze(job);
    }
    codec::TranscodeResult transcodeFile(const QString &source, const QString &destination,
                                         const codec::TranscodeOptions &options) override
    {
        return transcode ? transcode(source, destination, options)
                         : LibraryWorker::transcodeFile(source, destination, options);
    }
};

// A worker on the test's own thread over the store and library folder of
// LibraryFolderTest. Its queued calls run when the test drains the event
// queue, and every signal it emits is written down in order.
class WorkerTest : public LibraryFolderTest
{
protected:
    void SetUp() override
    {
        LibraryFolderTest::SetUp();
        worker = std::make_unique<TestWorker>(path(QStringLiteral("arena.db")), thumbnails());
        worker->setOptimizedCacheDir(optimized());
        record();
    }

    void TearDown() override
    {
        worker.reset();
        LibraryFolderTest::TearDown();
    }

    QString thumbnails() const { return path(QStringLiteral("thumbnails")); }
    QString optimized() const { return path(QStringLiteral("optimized")); }

    // Runs the queued calls posted so far and those they post, until a pass
    // runs no pump turn.
    void drain()
    {
        for (;;) {
            const qsizetype before = events.size();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            if (events.size() == before)
                return;
        }
    }

    void open()
    {
        worker->openDatabase();
        drain();
        events.clear();
    }

    QStringList eventsStartingWith(const QString &prefix) const
    {
        QStringList found;
        for (const QString &event : events) {
            if (event.startsWith(prefix))
                found.append(event);
        }
        return found;
    }

    static Job entryJob(Job::Kind kind, const QString &entryId, const QString &filePath, bool user = false)
    {
        Job job;
        job.kind = kind;
        job.entryId = entryId;
        job.filePath = filePath;
        job.userRequested = user;
        return job;
    }

    Job levelJob(Job::Kind kind, const QString &relativePath) const
    {
        Job job;
        job.kind = kind;
        job.directoryId = QStringLiteral("d1");
        job.relativePath = relativePath;
        job.absolutePath = absolute(relativePath);
        return job;
    }

    // An entry of folder d1 for a file below the library folder.
    QString addEntry(const QString &relative, MediaEntry::MediaType type) const
    {
        MediaEntry entry;
        entry.setDirectoryId(QStringLiteral("d1"));
        entry.setRelativePath(relative);
        entry.setFilename(relative.section(QLatin1Char('/'), -1));
        entry.setMediaType(type);
        entry.setAnalysisStatus(type == MediaEntry::Image ? MediaEntry::Completed : MediaEntry::Pending);
        EXPECT_TRUE(entry.save(db()));
        return entry.id();
    }

    QString entryValue(const QString &id, const QString &column) const
    {
        return scalar(QStringLiteral("SELECT %1 FROM media_entries WHERE id = '%2'").arg(column, id)).toString();
    }

    std::unique_ptr<TestWorker> worker;
    QStringList events;

private:
    void record()
    {
        TestWorker *w = worker.get();
        const auto add = [this](const QString &text) { events.append(text); };
        QObject::connect(w, &LibraryWorker::queueSizeChanged, w, [add](int total, int pending, int indexing) {
            add(QStringLiteral("queueSizeChanged %1 %2 %3").arg(total).arg(pending).arg(indexing));
        });
        QObject::connect(w, &LibraryWorker::jobStarted, w, [add](int kind, const QString &label) {
            add(QStringLiteral("jobStarted %1 %2").arg(kind).arg(label));
        });
        QObject::connect(w, &LibraryWorker::jobFinished, w,
                         [add](int kind) { add(QStringLiteral("jobFinished %1").arg(kind)); });
        QObject::connect(w, &LibraryWorker::directoryImported, w,
                         [add](const QString &id, int added, int updated, int removed) {
                             add(QStringLiteral("directoryImported %1 %2 %3 %4")
                                     .arg(id)
                                     .arg(added)
                                     .arg(updated)
                                     .arg(removed));
                         });
        QObject::connect(w, &LibraryWorker::directoryUnavailable, w, [add](const QString &id, const QString &rel) {
            add(QStringLiteral("directoryUnavailable %1 %2").arg(id, rel));
        });
        QObject::connect(w, &LibraryWorker::directoryIndexed, w, [add] { add(QStringLiteral("directoryIndexed")); });
        QObject::connect(w, &LibraryWorker::entryChanged, w,
                         [add](const QString &id) { add(QStringLiteral("entryChanged %1").arg(id)); });
        QObject::connect(w, &LibraryWorker::analyzeProgress, w, [add](const QString &id, double value) {
            add(QStringLiteral("analyzeProgress %1 %2").arg(id).arg(value));
        });
        QObject::connect(w, &LibraryWorker::queueDrained, w, [add] { add(QStringLiteral("queueDrained")); });
        QObject::connect(w, &LibraryWorker::databaseUnavailable, w,
                         [add] { add(QStringLiteral("databaseUnavailable")); });
    }
};

} // namespace library_test
