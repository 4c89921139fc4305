#include "modules/library/work/LibraryWorkService.h"

#include "modules/library/LibraryLogging.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/models/MediaDirectory.h"
#include "modules/library/playability/Playability.h"
#include "modules/library/scanning/ThumbnailGenerator.h"
#include "modules/library/work/LibraryWorker.h"
#include "platform/ThreadPriority.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <memory>

namespace {

constexpr int kNiceValue = 10;
constexpr unsigned long kStopWaitMs = 5000;

// The file of an entry on this computer; empty when its folder is not
// available here. Folder roots are looked up once per folder.
QString resolveEntryPath(MediaLibraryDatabase *database, const QString &directoryId, const QString &relativePath,
                         QHash<QString, QString> &rootCache)
{
    if (directoryId.isEmpty())
        return relativePath;
    auto it = rootCache.find(directoryId);
    if (it == rootCache.end()) {
        const std::unique_ptr<MediaDirectory> folder(MediaDirectory::load(database, directoryId));
        QString root;
        if (folder && folder->isAvailable())
            root = folder->localPath();
        it = rootCache.insert(directoryId, root);
    }
    if (it->isEmpty())
        return {};
    return QDir(*it).filePath(relativePath);
}

Job entryJob(Job::Kind kind, const QString &entryId, const QString &filePath, bool userRequested)
{
    Job job;
    job.kind = kind;
    job.entryId = entryId;
    job.filePath = filePath;
    job.userRequested = userRequested;
    return job;
}

} // namespace

LibraryWorkService::LibraryWorkService(QObject *parent)
    : QObject(parent)
{
}

LibraryWorkService::LibraryWorkService(LibraryWorker *worker, QObject *parent)
    : QObject(parent)
    , m_worker(worker)
    , m_thread(new QThread(this))
{
    m_thread->setObjectName(QStringLiteral("hvx-library"));
    // A low Qt priority asks the Linux scheduler for nothing; the thread
    // lowers its own nice value as it starts.
    connect(
        m_thread, &QThread::started, m_thread,
        [] {
            if (!platform::setCurrentThreadNice(kNiceValue))
                qCDebug(svlLibraryScanner) << "Library thread could not lower its priority";
        },
        Qt::DirectConnection);

    m_worker->setParent(nullptr);
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);

    connect(m_worker, &LibraryWorker::queueSizeChanged, this, &LibraryWorkService::onQueueSizeChanged);
    connect(m_worker, &LibraryWorker::jobStarted, this, &LibraryWorkService::onJobStarted);
    connect(m_worker, &LibraryWorker::jobFinished, this, &LibraryWorkService::onJobFinished);
    connect(m_worker, &LibraryWorker::queueDrained, this, &LibraryWorkService::onQueueDrained);
    connect(m_worker, &LibraryWorker::directoryUnavailable, this, &LibraryWorkService::directoryUnavailable);
    connect(m_worker, &LibraryWorker::entryChanged, this, &LibraryWorkService::entryChanged);
    connect(m_worker, &LibraryWorker::directoryImported, this, &LibraryWorkService::directoryImported);
    connect(m_worker, &LibraryWorker::directoryIndexed, this, [this] {
        ++m_foldersIndexed;
        emit foldersIndexedChanged();
    });
    connect(m_worker, &LibraryWorker::databaseUnavailable, this, [this] {
        if (m_databaseUnavailable)
            return;
        m_databaseUnavailable = true;
        emit databaseUnavailableChanged();
    });
    connect(m_worker, &LibraryWorker::analyzeProgress, this, [this](const QString &entryId, double value) {
        m_progress = value;
        m_progressEntryId = entryId;
        emit progressChanged();
    });

    m_thread->start(QThread::LowPriority);
    post([](LibraryWorker *w) { w->openDatabase(); });
    m_worker->setAdmitAnyNow(!m_blockedByPlayback);
    post([](LibraryWorker *w) { w->setAdmitProcessing(false); });
}

LibraryWorkService::~LibraryWorkService()
{
    if (m_thread) {
        m_worker->setAdmitAnyNow(false);
        m_worker->cancelCurrent();
        m_thread->quit();
        if (!m_thread->wait(kStopWaitMs)) {
            qCWarning(svlLibraryScanner) << "Library worker thread did not stop cleanly";
            m_thread->terminate();
            m_thread->wait();
        }
    }
    m_currentLabel.clear();
    m_progressEntryId.clear();
    m_rootProvider = {};
    m_outputLiveProvider = {};
}

void LibraryWorkService::post(std::function<void(LibraryWorker *)> call)
{
    if (!m_worker)
        return;
    LibraryWorker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker, call = std::move(call)] { call(worker); }, Qt::QueuedConnection);
}

bool LibraryWorkService::optimizing() const
{
    return m_busy && m_currentKind == Job::Optimize;
}

void LibraryWorkService::onQueueSizeChanged(int total, int pendingProcessing, int indexing)
{
    Q_UNUSED(total);
    if (pendingProcessing != m_pending) {
        const bool rose = pendingProcessing > m_pending;
        m_pending = pendingProcessing;
        emit pendingChanged();
        const bool suppressed = std::exchange(m_suppressChangesNotice, false);
        if (rose && !suppressed && !m_running && !m_changesDetected) {
            m_changesDetected = true;
            emit changesDetectedChanged();
        }
    }
    const bool was = m_indexingCount > 0;
    m_indexingCount = indexing;
    if (was != (indexing > 0))
        emit indexingChanged();
}

void LibraryWorkService::onJobStarted(int kind, const QString &label)
{
    m_currentKind = kind;
    if (!m_busy) {
        m_busy = true;
        emit busyChanged();
    }
    if (m_progress != 0.0) {
        m_progress = 0.0;
        emit progressChanged();
    }
    if (m_currentLabel != label) {
        m_currentLabel = label;
        emit currentLabelChanged();
    }
}

void LibraryWorkService::onJobFinished()
{
    clearJobState();
}

void LibraryWorkService::onQueueDrained()
{
    // Consent covers one batch: it ends when the queue runs dry.
    withdrawConsent();
    clearJobState();
}

void LibraryWorkService::clearJobState()
{
    if (m_busy) {
        m_busy = false;
        emit busyChanged();
    }
    if (!m_currentLabel.isEmpty()) {
        m_currentLabel.clear();
        emit currentLabelChanged();
    }
    if (m_progress != 0.0 || !m_progressEntryId.isEmpty()) {
        m_progress = 0.0;
        m_progressEntryId.clear();
        emit progressChanged();
    }
}

void LibraryWorkService::withdrawConsent()
{
    if (!m_running)
        return;
    m_running = false;
    post([](LibraryWorker *w) { w->setAdmitProcessing(false); });
    emit runningChanged();
}

void LibraryWorkService::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    post([running](LibraryWorker *w) { w->setAdmitProcessing(running); });
    emit runningChanged();
}

void LibraryWorkService::requestResume()
{
    emit consentRequested(m_pending);
}

void LibraryWorkService::confirmResume()
{
    if (m_outputLiveProvider && m_outputLiveProvider())
        setOutputLive(true);
    if (m_blockedByPlayback) {
        qCInfo(svlLibraryScanner) << "Resume refused: output is live";
        return;
    }
    m_changesDetected = false;
    emit changesDetectedChanged();
    if (!m_running)
        setRunning(true);
}

void LibraryWorkService::pause()
{
    withdrawConsent();
    if (m_worker)
        m_worker->cancelCurrent();
}

void LibraryWorkService::dismissChangesNotice()
{
    if (!m_changesDetected)
        return;
    m_changesDetected = false;
    emit changesDetectedChanged();
}

void LibraryWorkService::setOutputLive(bool live)
{
    if (live == m_blockedByPlayback)
        return;
    m_blockedByPlayback = live;
    emit blockedByPlaybackChanged();
    if (!m_worker)
        return;
    if (!live) {
        // Indexing and the operator's requests resume at once; background
        // processing only after new consent.
        m_worker->setAdmitAnyNow(true);
        return;
    }
    withdrawConsent();
    m_worker->setAdmitAnyNow(false);
    m_worker->cancelCurrent();
}

void LibraryWorkService::setOutputLiveProvider(OutputLiveProvider provider)
{
    m_outputLiveProvider = std::move(provider);
    if (m_outputLiveProvider)
        setOutputLive(m_outputLiveProvider());
}

void LibraryWorkService::setRootProvider(RootProvider provider)
{
    m_rootProvider = std::move(provider);
}

void LibraryWorkService::enqueueRoot(const QString &directoryId, const QString &absolutePath)
{
    Job job;
    job.kind = Job::HashDirectory;
    job.directoryId = directoryId;
    job.absolutePath = absolutePath;
    post([job](LibraryWorker *w) { w->enqueue(job); });
    emit rootEnqueued(directoryId);
}

void LibraryWorkService::checkForChanges()
{
    if (!m_rootProvider)
        return;
    if (m_foldersIndexed != 0) {
        m_foldersIndexed = 0;
        emit foldersIndexedChanged();
    }
    const RootList roots = m_rootProvider();
    for (const auto &root : roots)
        enqueueRoot(root.first, root.second);
}

void LibraryWorkService::enqueueUserRequested(const QString &entryId, const QString &filePath, bool visual)
{
    QList<Job> jobs;
    if (visual) {
        jobs.append(entryJob(Job::Thumbnail, entryId, filePath, true));
        jobs.append(entryJob(Job::Playability, entryId, filePath, true));
    }
    jobs.append(entryJob(Job::Analyze, entryId, filePath, true));
    post([jobs](LibraryWorker *w) { w->enqueueMany(jobs); });
}

void LibraryWorkService::requestOptimize(const QString &entryId, const QString &filePath)
{
    const Job job = entryJob(Job::Optimize, entryId, filePath, true);
    post([job](LibraryWorker *w) { w->enqueue(job); });
}

void LibraryWorkService::requestPlaybackCheck(const QString &entryId, const QString &filePath)
{
    const Job job = entryJob(Job::Playability, entryId, filePath, true);
    post([job](LibraryWorker *w) { w->enqueue(job); });
}

bool LibraryWorkService::cancelOptimize(const QString &entryId)
{
    return m_worker && m_worker->cancelOptimize(entryId);
}

QString LibraryWorkService::executingOptimize() const
{
    return m_worker ? m_worker->executingOptimize() : QString();
}

void LibraryWorkService::enqueuePendingFromDatabase(MediaLibraryDatabase *database)
{
    enqueuePendingFromDatabase(database, playability::currentAdapterKey());
}

void LibraryWorkService::enqueuePendingFromDatabase(MediaLibraryDatabase *database, const QString &adapterKey)
{
    if (!library::usable(database))
        return;
    QHash<QString, QString> roots;
    QList<Job> jobs;
    const auto pathOf = [&](const QSqlQuery &query) {
        return resolveEntryPath(database, query.value(1).toString(), query.value(2).toString(), roots);
    };

    {
        QSqlQuery query(database->database());
        if (!query.prepare(QStringLiteral("SELECT e.id, e.directory_id, e.relative_path FROM media_entries e "
                                          "WHERE e.analysis_status = 'pending'"))) {
            qCWarning(svlLibraryScanner).noquote() << "Pending-analysis prepare failed:" << query.lastError().text();
        } else if (!query.exec()) {
            qCWarning(svlLibraryScanner).noquote() << "Pending-analysis rebuild failed:" << query.lastError().text();
        } else {
            while (query.next()) {
                const QString path = pathOf(query);
                if (!path.isEmpty())
                    jobs.append(entryJob(Job::Analyze, query.value(0).toString(), path, false));
            }
        }
    }
    {
        QSqlQuery query(database->database());
        if (!query.prepare(QStringLiteral("SELECT id, directory_id, relative_path, thumbnail_path, video_width, "
                                          "video_height FROM media_entries WHERE media_type IN ('Video', 'Image')"))) {
            qCWarning(svlLibraryScanner).noquote() << "Pending-thumbnail prepare failed:" << query.lastError().text();
        } else if (!query.exec()) {
            qCWarning(svlLibraryScanner).noquote() << "Pending-thumbnail rebuild failed:" << query.lastError().text();
        } else {
            while (query.next()) {
                const QString thumbnail = query.value(3).toString();
                const qint64 width = query.value(4).toLongLong();
                const qint64 height = query.value(5).toLongLong();
                // A thumbnail that exists needs nothing when its picture is
                // no wider than 16:9, its size cannot be measured, or it is
                // already the regenerated one.
                const bool settled = (width >= 1 && height >= 1 && 9 * width <= 16 * height) || width < 0
                                     || ThumbnailGenerator::isRegeneratedPath(thumbnail);
                if (!thumbnail.isEmpty() && QFileInfo::exists(thumbnail) && settled)
                    continue;
                const QString path = pathOf(query);
                if (!path.isEmpty())
                    jobs.append(entryJob(Job::Thumbnail, query.value(0).toString(), path, false));
            }
        }
    }
    {
        QSqlQuery query(database->database());
        if (!query.prepare(QStringLiteral("SELECT id, directory_id, relative_path FROM media_entries "
                                          "WHERE media_type IN ('Video', 'Image') "
                                          "AND (playback_adapter IS NULL OR playback_adapter <> :adapter)"))) {
            qCWarning(svlLibraryScanner).noquote() << "Playability prepare failed:" << query.lastError().text();
        } else {
            query.bindValue(QStringLiteral(":adapter"), adapterKey);
            if (!query.exec()) {
                qCWarning(svlLibraryScanner).noquote() << "Playability rebuild failed:" << query.lastError().text();
            } else {
                while (query.next()) {
                    const QString path = pathOf(query);
                    if (!path.isEmpty())
                        jobs.append(entryJob(Job::Playability, query.value(0).toString(), path, false));
                }
            }
        }
    }
    {
        QSqlQuery query(database->database());
        if (!query.exec(QStringLiteral("SELECT id, directory_id, relative_path FROM media_entries "
                                       "WHERE optimize_state = 'queued'"))) {
            qCWarning(svlLibraryScanner).noquote() << "Optimize rebuild failed:" << query.lastError().text();
        } else {
            // An optimize is always an operator's request that survived a
            // restart.
            while (query.next()) {
                const QString path = pathOf(query);
                if (!path.isEmpty())
                    jobs.append(entryJob(Job::Optimize, query.value(0).toString(), path, true));
            }
        }
    }

    if (jobs.isEmpty())
        return;
    m_suppressChangesNotice = true;
    post([jobs](LibraryWorker *w) { w->enqueueMany(jobs); });
}
