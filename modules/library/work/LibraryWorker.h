#pragma once

#include "engine/codec/TranscodeResult.h"
#include "modules/library/work/JobQueue.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>

class DirectoryHasher;
class DirectoryImporter;
class MediaLibraryDatabase;
class TrackAnalyzer;

// Runs the library's background work one job per turn of its own thread's
// event loop, on its own connection to arena.db: folder walks and imports,
// thumbnails, analyses, playability probes and optimized copies. Other
// threads reach it through queued calls of its slots and the few operations
// marked thread-safe; cancelling is cooperative (a generation counter the
// handlers compare at their checkpoints), and an interrupted processing job
// goes back into the queue.
class LibraryWorker : public QObject
{
    Q_OBJECT

public:
    LibraryWorker(QString databasePath, QString thumbnailDir, QObject *parent = nullptr);
    ~LibraryWorker() override;

    // Before the worker moves to its thread.
    void setOptimizedCacheDir(const QString &path);

    // Thread-safe.
    void setAdmitAnyNow(bool admit);
    // True only when the optimize of that entry was running and was told to
    // stop; a queued one is dropped in any case.
    bool cancelOptimize(const QString &entryId);
    QString executingOptimize() const;

    // The library thread's view, for tests that drive the worker on their own
    // thread.
    const JobQueue &queue() const { return m_queue; }
    MediaLibraryDatabase *libraryDatabase() const { return m_database.get(); }

public slots:
    void openDatabase();
    void enqueue(Job job);
    void enqueueMany(QList<Job> jobs);
    void setAdmitProcessing(bool admit);
    void setAdmitAny(bool admit);
    // Thread-safe as well: it only bumps the generation and tells the
    // analyser.
    void cancelCurrent();
    void clearQueue();

signals:
    void queueSizeChanged(int total, int pendingProcessing, int indexing);
    void jobStarted(int kind, const QString &label);
    void jobFinished(int kind);
    void directoryImported(const QString &directoryId, int added, int updated, int removed);
    void directoryUnavailable(const QString &directoryId, const QString &relativePath);
    void directoryIndexed();
    void entryChanged(const QString &entryId);
    void analyzeProgress(const QString &entryId, double progress);
    void queueDrained();
    void databaseUnavailable();

protected:
    // The job handlers the pump calls through the object, so that a test can
    // stop one midway.
    virtual bool executeThumbnail(const Job &job);
    virtual bool executeAnalyze(const Job &job);
    virtual codec::PlaybackVerdict probeFile(const QString &path);
    virtual codec::TranscodeResult transcodeFile(const QString &source, const QString &destination,
                                                 const codec::TranscodeOptions &options);

    bool cancelRequested() const;
    // Passes a report on when it is at least a hundredth above the last one,
    // is the end, or goes backwards.
    void reportAnalyzeProgress(const QString &entryId, double progress);

private slots:
    void pumpNext();
    void dropOptimize(const QString &entryId);

private:
    void schedulePump();
    bool enqueueOne(const Job &job);
    void emitQueueSize();
    bool admits(const Job &job) const;
    void sweepOptimizedCache();

    void runHashDirectory(const Job &job);
    void runImportDirectory(const Job &job);
    bool executePlayability(const Job &job);
    bool executeOptimize(const Job &job);
    // Runs the optimize protocol around executeOptimize; `byOperator` tells
    // whether the operator's cancel ended it.
    bool runOptimize(const Job &job, bool *byOperator);
    void markEntryAnalyzing(const QString &entryId);
    void markEntryFailed(const QString &entryId, const QString &error);
    void removeOptimizedExcept(const QString &entryId, const QString &keepPath);

    QString m_databasePath;
    QString m_thumbnailDir;
    QString m_optimizedCacheDir;
    std::unique_ptr<MediaLibraryDatabase> m_database;
    std::unique_ptr<DirectoryHasher> m_hasher;
    std::unique_ptr<DirectoryImporter> m_importer;
    std::atomic<TrackAnalyzer *> m_analyzer{nullptr};
    JobQueue m_queue;
    bool m_admitProcessing = false;
    std::atomic<bool> m_admitAny{true};
    bool m_pumpScheduled = false;
    std::atomic<qint64> m_cancelGeneration{0};
    // Written on the library thread before a job runs; the optimize progress
    // callback reads it from the transcode thread the job then starts.
    std::atomic<qint64> m_jobGeneration{0};
    mutable QMutex m_optimizeLock;
    QString m_executingOptimizeId;
    QSet<QString> m_cancelledOptimizeIds;
    double m_lastProgress = -1.0;
};
