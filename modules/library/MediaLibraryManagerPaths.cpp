// Play paths, single-file import and the requests for background work.
#include "modules/library/MediaLibraryManager.h"

#include "modules/library/LibraryLogging.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/models/MediaDirectory.h"
#include "modules/library/models/MediaEntry.h"
#include "modules/library/playability/Playability.h"
#include "modules/library/playability/PlayabilityStore.h"
#include "modules/library/scanning/MediaScanner.h"
#include "modules/library/work/LibraryWorkService.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>
#include <optional>

namespace {

// A path below folderPath, or nothing when it lies outside it. Only a first
// segment that is ".." leads out: "..intro.mp3" is a file inside.
std::optional<QString> pathInside(const QString &folderPath, const QString &cleanPath)
{
    const QString relative = QDir(folderPath).relativeFilePath(cleanPath);
    if (relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")))
        return std::nullopt;
    if (!QDir::isRelativePath(relative))
        return std::nullopt;
    return relative;
}

} // namespace

void MediaLibraryManager::setWorkService(LibraryWorkService *service)
{
    m_workService = service;
    if (!service)
        return;
    connect(service, &LibraryWorkService::directoryImported, this,
            [this](const QString &directoryId, int, int, int) {
                emit mediaCountChanged();
                if (!directoryId.isEmpty())
                    emit directoryUpdated(directoryId);
            });
}

QString MediaLibraryManager::originalPathOf(const MediaEntry *entry, bool requireAvailable) const
{
    if (entry->directoryId().isEmpty())
        return entry->relativePath();
    const std::unique_ptr<MediaDirectory> directory(MediaDirectory::load(m_database, entry->directoryId()));
    if (!directory)
        return {};
    if (requireAvailable && !directory->isAvailable())
        return {};
    // Without a path on this computer the join would name a file in the
    // working directory; the entry's media is missing here instead.
    const QString folderPath = directory->localPath();
    if (folderPath.isEmpty())
        return {};
    return entry->fullPath(folderPath);
}

QString MediaLibraryManager::resolveOriginalPath(const QString &mediaId)
{
    if (!isInitialized())
        return {};
    const std::unique_ptr<MediaEntry> entry(MediaEntry::load(m_database, mediaId));
    return entry ? originalPathOf(entry.get(), false) : QString();
}

QString MediaLibraryManager::resolveMediaPath(const QString &mediaId)
{
    if (!isInitialized())
        return {};
    const std::unique_ptr<MediaEntry> entry(MediaEntry::load(m_database, mediaId));
    if (!entry)
        return {};
    const QString original = originalPathOf(entry.get(), false);
    if (original.isEmpty())
        return {};
    return playability::playbackFile(original, entry->optimizedPath());
}

MediaDirectory *MediaLibraryManager::findContainingDirectory(const QString &absolutePath) const
{
    const QString cleanPath = QDir::cleanPath(absolutePath);
    MediaDirectory *best = nullptr;
    qsizetype bestLength = -1;
    const QList<MediaDirectory *> directories = MediaDirectory::loadAll(m_database);
    for (MediaDirectory *directory : directories) {
        const QString folderPath = directory->localPath().isEmpty() ? QString()
                                                                    : QDir::cleanPath(directory->localPath());
        // Strictly longer, so among equally long paths the first loaded wins.
        if (!folderPath.isEmpty() && pathInside(folderPath, cleanPath) && folderPath.size() > bestLength) {
            delete best;
            best = directory;
            bestLength = folderPath.size();
        } else {
            delete directory;
        }
    }
    return best;
}

QString MediaLibraryManager::importFile(const QString &absolutePath)
{
    if (!isInitialized())
        return {};
    const QString cleanPath = QDir::cleanPath(absolutePath);
    const QFileInfo file(cleanPath);
    if (!file.isFile())
        return {};

    const QString name = file.fileName();
    MediaEntry::MediaType type = MediaEntry::Audio;
    if (MediaScanner::isVideoFile(name))
        type = MediaEntry::Video;
    else if (MediaScanner::isImageFile(name))
        type = MediaEntry::Image;
    else if (!MediaScanner::isAudioFile(name))
        return {};
    const bool visual = type != MediaEntry::Audio;

    QString directoryId;
    QString relativePath = cleanPath;
    std::unique_ptr<MediaEntry> existing;
    if (const std::unique_ptr<MediaDirectory> directory(findContainingDirectory(cleanPath)); directory) {
        directoryId = directory->id();
        relativePath = pathInside(QDir::cleanPath(directory->localPath()), cleanPath).value_or(QString());
        existing.reset(MediaEntry::findByPath(m_database, directoryId, relativePath));
    } else {
        existing.reset(MediaEntry::findByAbsolutePath(m_database, cleanPath));
    }
    if (existing)
        return existing->id();

    MediaEntry entry;
    entry.setDirectoryId(directoryId);
    entry.setRelativePath(relativePath);
    entry.setFilename(name);
    entry.setFileSize(file.size());
    entry.setFileModified(QDateTime::fromSecsSinceEpoch(file.lastModified().toSecsSinceEpoch()));
    entry.setMediaType(type);
    entry.setAnalysisStatus(MediaEntry::Pending);
    if (!entry.save(m_database))
        return {};

    const QString id = entry.id();
    emit mediaAdded(id);
    emit mediaCountChanged();
    if (m_workService)
        m_workService->enqueueUserRequested(id, cleanPath, visual);
    return id;
}

QString MediaLibraryManager::reachablePathFor(const QString &entryId, bool *visual)
{
    if (!isInitialized() || !m_workService)
        return {};
    const std::unique_ptr<MediaEntry> entry(MediaEntry::load(m_database, entryId));
    if (!entry)
        return {};
    if (visual)
        *visual = entry->mediaType() == MediaEntry::Video || entry->mediaType() == MediaEntry::Image;
    return originalPathOf(entry.get(), true);
}

void MediaLibraryManager::requestOptimize(const QString &entryId)
{
    const QString path = reachablePathFor(entryId);
    if (path.isEmpty() || !playability_store::markOptimizeQueued(m_database, entryId))
        return;
    emit mediaUpdated(entryId);
    // A receiver of the signal may have let the service go.
    if (m_workService)
        m_workService->requestOptimize(entryId, path);
}

void MediaLibraryManager::cancelOptimize(const QString &entryId)
{
    if (!isInitialized())
        return;
    // A running optimize ends as cancelled on the worker, which records it.
    if (m_workService && m_workService->cancelOptimize(entryId))
        return;
    if (playability_store::cancelOptimize(m_database, entryId))
        emit mediaUpdated(entryId);
}

void MediaLibraryManager::requestPlaybackCheck(const QString &entryId)
{
    const QString path = reachablePathFor(entryId);
    if (!path.isEmpty())
        m_workService->requestPlaybackCheck(entryId, path);
}

void MediaLibraryManager::requestReanalyze(const QString &entryId)
{
    bool visual = false;
    const QString path = reachablePathFor(entryId, &visual);
    if (!path.isEmpty())
        m_workService->enqueueUserRequested(entryId, path, visual);
}

int MediaLibraryManager::retryFailedAnalyses()
{
    if (!isInitialized() || !m_workService)
        return 0;
    QSqlQuery query(m_database->database());
    if (!query.exec(QStringLiteral("UPDATE media_entries SET analysis_status = 'pending', analysis_error = '' "
                                   "WHERE analysis_status = 'failed'"))) {
        qCWarning(svlLibraryManager).noquote() << "Failed to reset failed analyses:" << query.lastError().text();
        return 0;
    }
    const int reset = query.numRowsAffected();
    if (reset <= 0)
        return 0;
    qCInfo(svlLibraryManager) << "Re-queued" << reset << "previously failed analysis/analyses";
    m_workService->enqueuePendingFromDatabase(m_database);
    return reset;
}

int MediaLibraryManager::failedAnalysisCount() const
{
    return countOf("SELECT COUNT(*) FROM media_entries WHERE analysis_status = 'failed'");
}
