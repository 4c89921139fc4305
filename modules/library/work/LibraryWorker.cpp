#include "modules/library/work/LibraryWorker.h"

#include "engine/analysis/TrackAnalyzer.h"
#include "engine/codec/ProbePlayback.h"
#include "engine/codec/TranscodeForPlayback.h"
#include "modules/library/LibraryLogging.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/playability/PlayabilityStore.h"
#include "modules/library/work/DirectoryHasher.h"
#include "modules/library/work/DirectoryImporter.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>

LibraryWorker::LibraryWorker(QString databasePath, QString thumbnailDir, QObject *parent)
    : QObject(parent)
    , m_databasePath(std::move(databasePath))
    , m_thumbnailDir(std::move(thumbnailDir))
{
    Job::registerMetaTypes();
}

LibraryWorker::~LibraryWorker() = default;

void LibraryWorker::setOptimizedCacheDir(const QString &path)
{
    m_optimizedCacheDir = path;
}

void LibraryWorker::openDatabase()
{
    if (m_database)
        return;
    // An empty path would open a private scratch store and the work would
    // vanish with it: without arena.db there is no connection.
    auto database = m_databasePath.trimmed().isEmpty()
                        ? nullptr
                        : std::make_unique<MediaLibraryDatabase>(m_databasePath,
                                                                 QStringLiteral("svl_media_library_worker"));
    if (!database || !database->initialize()) {
        qCCritical(svlLibraryScanner) << "Worker could not open its database connection";
        emit databaseUnavailable();
        return;
    }
    m_database = std::move(database);
    m_hasher = std::make_unique<DirectoryHasher>(m_database.get());
    m_importer = std::make_unique<DirectoryImporter>(m_database.get(), m_thumbnailDir);
    if (!m_thumbnailDir.isEmpty())
        QDir().mkpath(m_thumbnailDir);
    sweepOptimizedCache();
    schedulePump();
}

void LibraryWorker::sweepOptimizedCache()
{
    // The sweep deletes files: it only ever works on an absolute folder.
    const QString folder = m_optimizedCacheDir.trimmed();
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return;
    const std::optional<QMap<QString, QString>> copies = playability_store::optimizedCopies(m_database.get());
    if (!copies)
        return;
    QSet<QString> keep;
    for (auto it = copies->cbegin(); it != copies->cend(); ++it) {
        const QFileInfo copy(it.value());
        if (copy.exists())
            keep.insert(copy.fileName());
        else
            playability_store::forgetOptimizedCopy(m_database.get(), it.key());
    }
    QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!keep.contains(name))
            dir.remove(name);
    }
}

void LibraryWorker::schedulePump()
{
    if (m_pumpScheduled)
        return;
    m_pumpScheduled = true;
    QMetaObject::invokeMethod(this, &LibraryWorker::pumpNext, Qt::QueuedConnection);
}

bool LibraryWorker::enqueueOne(const Job &job)
{
    const bool added = m_queue.enqueue(job);
    if (!added && job.userRequested)
        qCInfo(svlLibraryScanner).noquote() << "Dropped user-requested job for" << job.label()
                                            << "— an equally urgent job for it is already queued";
    return added;
}

void LibraryWorker::emitQueueSize()
{
    emit queueSizeChanged(m_queue.size(), m_queue.pendingProcessingCount(), m_queue.indexingCount());
}

void LibraryWorker::enqueue(Job job)
{
    if (!enqueueOne(job))
        return;
    emitQueueSize();
    schedulePump();
}

void LibraryWorker::enqueueMany(QList<Job> jobs)
{
    bool any = false;
    for (const Job &job : std::as_const(jobs))
        any = enqueueOne(job) || any;
    if (!any)
        return;
    emitQueueSize();
    schedulePump();
}

void LibraryWorker::clearQueue()
{
    m_queue.clear();
    emitQueueSize();
}

bool LibraryWorker::admits(const Job &job) const
{
    if (!m_admitAny.load())
        return false;
    if (job.isIndexing() || job.userRequested)
        return true;
    return m_admitProcessing;
}

void LibraryWorker::setAdmitProcessing(bool admit)
{
    if (m_admitProcessing == admit)
        return;
    m_admitProcessing = admit;
    if (admit)
        schedulePump();
}

void LibraryWorker::setAdmitAny(bool admit)
{
    const bool was = m_admitAny.exchange(admit);
    if (!was && admit && !m_pumpScheduled) {
        m_pumpScheduled = true;
        QMetaObject::invokeMethod(this, &LibraryWorker::pumpNext, Qt::QueuedConnection);
    }
}

void LibraryWorker::setAdmitAnyNow(bool admit)
{
    // The pending-pump flag belongs to the library thread; a surplus turn
    // takes nothing and costs nothing.
    const bool was = m_admitAny.exchange(admit);
    if (!was && admit)
        QMetaObject::invokeMethod(this, &LibraryWorker::pumpNext, Qt::QueuedConnection);
}

void LibraryWorker::cancelCurrent()
{
    ++m_cancelGeneration;
    if (TrackAnalyzer *analyzer = m_analyzer.load())
        analyzer->cancel();
}

bool LibraryWorker::cancelRequested() const
{
    return m_cancelGeneration.load() != m_jobGeneration.load();
}

bool LibraryWorker::cancelOptimize(const QString &entryId)
{
    if (entryId.isEmpty())
        return false;
    bool running = false;
    {
        QMutexLocker lock(&m_optimizeLock);
        m_cancelledOptimizeIds.insert(entryId);
        if (m_executingOptimizeId == entryId) {
            ++m_cancelGeneration;
            running = true;
        }
    }
    QMetaObject::invokeMethod(this, "dropOptimize", Qt::QueuedConnection, Q_ARG(QString, entryId));
    return running;
}

void LibraryWorker::dropOptimize(const QString &entryId)
{
    {
        QMutexLocker lock(&m_optimizeLock);
        m_cancelledOptimizeIds.remove(entryId);
    }
    Job job;
    job.kind = Job::Optimize;
    job.entryId = entryId;
    if (m_queue.remove(job.dedupKey()))
        emitQueueSize();
}

QString LibraryWorker::executingOptimize() const
{
    QMutexLocker lock(&m_optimizeLock);
    return m_executingOptimizeId;
}

void LibraryWorker::reportAnalyzeProgress(const QString &entryId, double progress)
{
    if (progress < 1.0 && progress > m_lastProgress && progress - m_lastProgress < 0.01)
        return;
    m_lastProgress = progress;
    emit analyzeProgress(entryId, progress);
}

void LibraryWorker::pumpNext()
{
    m_pumpScheduled = false;
    if (!m_database)
        return;
    m_jobGeneration.store(m_cancelGeneration.load());
    const std::optional<Job> taken = m_queue.takeNext([this](const Job &job) { return admits(job); });
    if (!taken) {
        emitQueueSize();
        if (m_queue.size() == 0)
            emit queueDrained();
        return;
    }
    const Job &job = *taken;
    m_lastProgress = -1.0;
    emit jobStarted(static_cast<int>(job.kind), job.label());

    bool succeeded = true;
    bool cancelledByOperator = false;
    switch (job.kind) {
    case Job::ImportDirectory:
        runImportDirectory(job);
        break;
    case Job::HashDirectory:
        runHashDirectory(job);
        break;
    case Job::Thumbnail:
        succeeded = executeThumbnail(job);
        if (!succeeded)
            qCInfo(svlLibraryScanner).noquote() << "Thumbnail generation failed for" << job.filePath;
        emit entryChanged(job.entryId);
        break;
    case Job::Analyze:
        succeeded = executeAnalyze(job);
        if (!succeeded)
            qCInfo(svlLibraryScanner).noquote() << "Analysis failed for" << job.filePath;
        emit entryChanged(job.entryId);
        break;
    case Job::Playability:
        succeeded = executePlayability(job);
        if (!succeeded)
            qCInfo(svlLibraryScanner).noquote() << "Playability check failed for" << job.filePath;
        emit entryChanged(job.entryId);
        break;
    case Job::Optimize:
        succeeded = runOptimize(job, &cancelledByOperator);
        emit entryChanged(job.entryId);
        break;
    default:
        break;
    }
    emit jobFinished(static_cast<int>(job.kind));

    // Work interrupted by output going live, or by a pause, resumes later.
    if (!succeeded && cancelRequested() && job.kind >= Job::Thumbnail && !cancelledByOperator)
        m_queue.enqueue(job);
    emitQueueSize();
    schedulePump();
}

bool LibraryWorker::runOptimize(const Job &job, bool *byOperator)
{
    {
        QMutexLocker lock(&m_optimizeLock);
        if (m_cancelledOptimizeIds.contains(job.entryId)) {
            *byOperator = true;
            return false;
        }
        m_executingOptimizeId = job.entryId;
    }
    const bool ok = executeOptimize(job);
    bool cancelled = false;
    {
        QMutexLocker lock(&m_optimizeLock);
        m_executingOptimizeId.clear();
        cancelled = m_cancelledOptimizeIds.contains(job.entryId);
    }
    if (cancelled) {
        playability_store::cancelOptimize(m_database.get(), job.entryId);
        *byOperator = true;
        return ok;
    }
    if (!ok)
        qCInfo(svlLibraryScanner).noquote() << "Optimize did not complete for" << job.filePath;
    return ok;
}

codec::PlaybackVerdict LibraryWorker::probeFile(const QString &path)
{
    return codec::probePlayback(path.toStdString(), 2000);
}

codec::TranscodeResult LibraryWorker::transcodeFile(const QString &source, const QString &destination,
                                                    const codec::TranscodeOptions &options)
{
    return codec::transcodeForPlayback(source.toStdString(), destination.toStdString(), options);
}
