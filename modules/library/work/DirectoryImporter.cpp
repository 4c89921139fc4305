#include "modules/library/work/DirectoryImporter.h"

#include "modules/library/LibraryLogging.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/models/LibraryValues.h"
#include "modules/library/models/MediaEntry.h"
#include "modules/library/playability/PlayabilityStore.h"
#include "modules/library/scanning/MediaScanner.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace {

// Rows of a level are matched by an exact prefix test rather than LIKE, so
// "%" and "_" in folder names mean themselves.
const QString kPrefixCondition = QStringLiteral("substr(relative_path, 1, length(:prefix)) = :prefix");

QString levelPrefix(const QString &relativePath)
{
    return relativePath.isEmpty() ? QString() : relativePath + QLatin1Char('/');
}

QString levelName(const QString &relativePath)
{
    return relativePath.isEmpty() ? QStringLiteral("<root>") : relativePath;
}

} // namespace

DirectoryImporter::DirectoryImporter(MediaLibraryDatabase *database, QString thumbnailsFolder)
    : m_database(database)
    , m_thumbnailsFolder(std::move(thumbnailsFolder))
{
}

bool DirectoryImporter::usable() const
{
    return m_database && m_database->isInitialized();
}

ImportOutcome DirectoryImporter::apply(const QString &directoryId, const QString &relativePath,
                                       const QString &hash, const QList<ScannedFile> &files)
{
    if (!usable())
        return {};
    if (!m_database->beginTransaction()) {
        qCWarning(svlLibraryScanner).noquote() << "Could not begin import transaction for" << relativePath;
        return {};
    }
    const auto fail = [this] {
        m_database->rollbackTransaction();
        return ImportOutcome{};
    };

    ImportOutcome outcome;
    QSet<QString> seen;
    seen.reserve(files.size());
    for (const ScannedFile &file : files) {
        seen.insert(file.relativePath);
        std::unique_ptr<MediaEntry> entry(MediaEntry::findByPath(m_database, directoryId, file.relativePath));
        if (entry) {
            if (entry->fileSize() == file.size && entry->fileModified().toSecsSinceEpoch() == file.modified)
                continue;
            entry->setFileSize(file.size);
            entry->setFileModified(QDateTime::fromSecsSinceEpoch(file.modified));
            entry->setAnalysisStatus(entry->mediaType() == MediaEntry::Image ? MediaEntry::Completed
                                                                             : MediaEntry::Pending);
            if (!entry->save(m_database))
                return fail();
            ++outcome.updated;
            outcome.changedFiles.append(file.absolutePath);
            if (!playability_store::clearVerdict(m_database, entry->id()))
                return fail();
        } else {
            entry = std::make_unique<MediaEntry>();
            entry->setDirectoryId(directoryId);
            entry->setRelativePath(file.relativePath);
            entry->setFilename(file.fileName);
            entry->setFileSize(file.size);
            entry->setFileModified(QDateTime::fromSecsSinceEpoch(file.modified));
            const MediaEntry::MediaType type = MediaScanner::isVideoFile(file.fileName)   ? MediaEntry::Video
                                               : MediaScanner::isImageFile(file.fileName) ? MediaEntry::Image
                                                                                          : MediaEntry::Audio;
            entry->setMediaType(type);
            entry->setAnalysisStatus(type == MediaEntry::Image ? MediaEntry::Completed : MediaEntry::Pending);
            if (!entry->save(m_database)) {
                qCWarning(svlLibraryScanner).noquote() << "Failed to save entry:" << file.relativePath;
                return fail();
            }
            ++outcome.added;
        }

        const bool visual = entry->mediaType() != MediaEntry::Audio;
        const auto followUp = [&](Job::Kind kind) {
            Job job;
            job.kind = kind;
            job.entryId = entry->id();
            job.filePath = file.absolutePath;
            outcome.followUpJobs.append(job);
        };
        if (visual && !m_thumbnailsFolder.isEmpty())
            followUp(Job::Thumbnail);
        if (visual)
            followUp(Job::Playability);
        if (entry->mediaType() != MediaEntry::Image)
            followUp(Job::Analyze);
    }

    const std::optional<int> removed = removeVanished(directoryId, relativePath, seen);
    if (!removed)
        return fail();
    outcome.removed = *removed;

    if (!storeHash(directoryId, relativePath, hash) || !touchDirectoryLastScanned(directoryId))
        return fail();
    if (!m_database->commitTransaction()) {
        qCWarning(svlLibraryScanner).noquote() << "Could not commit import for" << relativePath;
        return fail();
    }
    outcome.ok = true;
    return outcome;
}

std::optional<int> DirectoryImporter::removeVanished(const QString &directoryId, const QString &relativePath,
                                                     const QSet<QString> &seen)
{
    const QString prefix = levelPrefix(relativePath);
    QSqlQuery query(m_database->database());
    query.prepare(QStringLiteral("SELECT id, relative_path FROM media_entries WHERE directory_id = :directory_id AND ")
                  + kPrefixCondition);
    query.bindValue(QStringLiteral(":directory_id"), directoryId);
    query.bindValue(QStringLiteral(":prefix"), library::textValue(prefix));
    if (!query.exec()) {
        qCWarning(svlLibraryScanner).noquote() << "Vanished-entry lookup failed:" << query.lastError().text();
        return std::nullopt;
    }
    QStringList vanished;
    while (query.next()) {
        const QString path = query.value(1).toString();
        if (!path.mid(prefix.size()).contains(QLatin1Char('/')) && !seen.contains(path))
            vanished.append(query.value(0).toString());
    }
    query.finish();

    QSqlQuery remove(m_database->database());
    remove.prepare(QStringLiteral("DELETE FROM media_entries WHERE id = :id"));
    for (const QString &id : vanished) {
        remove.bindValue(QStringLiteral(":id"), id);
        if (!remove.exec()) {
            qCWarning(svlLibraryScanner).noquote() << "Failed to delete entry" << id + QLatin1Char(':')
                                                   << remove.lastError().text();
            return std::nullopt;
        }
    }
    return static_cast<int>(vanished.size());
}

bool DirectoryImporter::storeHash(const QString &directoryId, const QString &relativePath, const QString &hash)
{
    QSqlQuery query(m_database->database());
    query.prepare(QStringLiteral(
        "INSERT INTO library_hashes (directory_id, relative_path, hash, last_scanned) "
        "VALUES (:directory_id, :relative_path, :hash, :last_scanned) "
        "ON CONFLICT(directory_id, relative_path) DO UPDATE SET hash = excluded.hash, "
        "last_scanned = excluded.last_scanned"));
    query.bindValue(QStringLiteral(":directory_id"), directoryId);
    query.bindValue(QStringLiteral(":relative_path"), library::textValue(relativePath));
    query.bindValue(QStringLiteral(":hash"), hash);
    query.bindValue(QStringLiteral(":last_scanned"), QDateTime::currentSecsSinceEpoch());
    if (!query.exec()) {
        qCWarning(svlLibraryScanner).noquote() << "Failed to store directory hash:" << query.lastError().text();
        return false;
    }
    return true;
}

bool DirectoryImporter::touchDirectoryLastScanned(const QString &directoryId)
{
    QSqlQuery query(m_database->database());
    query.prepare(QStringLiteral("UPDATE directories SET last_scanned = :last_scanned WHERE id = :id"));
    query.bindValue(QStringLiteral(":last_scanned"), library::isoText(library::currentTime()));
    query.bindValue(QStringLiteral(":id"), directoryId);
    if (!query.exec()) {
        qCWarning(svlLibraryScanner).noquote()
            << "Failed to update directory last_scanned:" << query.lastError().text();
        return false;
    }
    return true;
}

std::optional<int> DirectoryImporter::pruneVanishedChildren(const QString &directoryId,
                                                            const QString &relativePath,
                                                            const QSet<QString> &present)
{
    if (!usable())
        return std::nullopt;
    const std::optional<QStringList> stale = staleChildDirectories(directoryId, relativePath, present);
    if (!stale)
        return std::nullopt;
    if (stale->isEmpty())
        return 0;

    if (!m_database->beginTransaction()) {
        qCWarning(svlLibraryScanner).noquote() << "Could not begin prune transaction for" << relativePath;
        return std::nullopt;
    }
    int total = 0;
    for (const QString &child : *stale) {
        const std::optional<int> removed = deleteSubtree(directoryId, child);
        if (!removed) {
            m_database->rollbackTransaction();
            return std::nullopt;
        }
        total += *removed;
    }
    if (!m_database->commitTransaction()) {
        qCWarning(svlLibraryScanner).noquote() << "Could not commit prune for" << relativePath;
        m_database->rollbackTransaction();
        return std::nullopt;
    }
    qCInfo(svlLibraryScanner).noquote() << "Pruned vanished subdirectories under" << levelName(relativePath)
                                        << "— directories:" << stale->size() << "entries removed:" << total;
    return total;
}

std::optional<QStringList> DirectoryImporter::staleChildDirectories(const QString &directoryId,
                                                                    const QString &relativePath,
                                                                    const QSet<QString> &present)
{
    const QString prefix = levelPrefix(relativePath);
    QSqlQuery query(m_database->database());
    query.prepare(QStringLiteral("SELECT relative_path FROM library_hashes WHERE directory_id = :directory_id AND ")
                  + kPrefixCondition);
    query.bindValue(QStringLiteral(":directory_id"), directoryId);
    query.bindValue(QStringLiteral(":prefix"), library::textValue(prefix));
    if (!query.exec()) {
        qCWarning(svlLibraryScanner).noquote() << "Stale-child lookup failed:" << query.lastError().text();
        return std::nullopt;
    }
    QStringList stale;
    while (query.next()) {
        const QString path = query.value(0).toString();
        const QString rest = path.mid(prefix.size());
        if (!rest.isEmpty() && !rest.contains(QLatin1Char('/')) && !present.contains(path))
            stale.append(path);
    }
    return stale;
}

std::optional<int> DirectoryImporter::deleteSubtree(const QString &directoryId, const QString &subfolderPath)
{
    if (subfolderPath.isEmpty()) {
        qCWarning(svlLibraryScanner) << "Refusing to prune an empty relative path";
        return std::nullopt;
    }
    const QString prefix = subfolderPath + QLatin1Char('/');

    QSqlQuery entries(m_database->database());
    entries.prepare(QStringLiteral("DELETE FROM media_entries WHERE directory_id = :directory_id AND ")
                    + kPrefixCondition);
    entries.bindValue(QStringLiteral(":directory_id"), directoryId);
    entries.bindValue(QStringLiteral(":prefix"), prefix);
    if (!entries.exec()) {
        qCWarning(svlLibraryScanner).noquote() << "Failed to delete entries under" << subfolderPath + QLatin1Char(':')
                                               << entries.lastError().text();
        return std::nullopt;
    }
    const int removed = std::max(entries.numRowsAffected(), 0);

    QSqlQuery hashes(m_database->database());
    hashes.prepare(QStringLiteral("DELETE FROM library_hashes WHERE directory_id = :directory_id AND "
                                  "(relative_path = :relative_path OR ")
                   + kPrefixCondition + QLatin1Char(')'));
    hashes.bindValue(QStringLiteral(":directory_id"), directoryId);
    hashes.bindValue(QStringLiteral(":relative_path"), subfolderPath);
    hashes.bindValue(QStringLiteral(":prefix"), prefix);
    if (!hashes.exec()) {
        qCWarning(svlLibraryScanner).noquote() << "Failed to delete hashes under" << subfolderPath + QLatin1Char(':')
                                               << hashes.lastError().text();
        return std::nullopt;
    }
    return removed;
}
