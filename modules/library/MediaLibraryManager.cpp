// Opening the library, counts, folders, entries, cue sets and announcements.
#include "modules/library/MediaLibraryManager.h"

#include "modules/core/config/ConfigManager.h"
#include "modules/core/persistence/ArenaSettings.h"
#include "modules/library/LibraryLogging.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/models/CuePoint.h"
#include "modules/library/models/CueSet.h"
#include "modules/library/models/MediaDirectory.h"
#include "modules/library/models/MediaEntry.h"
#include "modules/library/models/TagCategory.h"

#include <QDir>
#include <QSqlQuery>

#include <memory>

namespace {

struct DefaultCategory
{
    const char *name;
    const char *color;
};

// In sort order.
constexpr DefaultCategory kDefaultCategories[] = {
    {"Genre", "#0181c9"}, {"Mood", "#48b95e"}, {"Usage", "#f6a125"},
    {"Tempo", "#ec1941"}, {"Era", "#00aef3"},  {"Custom", "#cccccc"},
};

} // namespace

MediaLibraryManager::MediaLibraryManager(QObject *parent)
    : QObject(parent)
{
}

MediaLibraryManager::~MediaLibraryManager()
{
    delete m_database;
}

bool MediaLibraryManager::initialize()
{
    if (isInitialized())
        return true;
    const QString folder = ConfigManager::storageLocation();
    QDir().mkpath(folder);
    return initialize(folder + QStringLiteral("/arena.db"));
}

bool MediaLibraryManager::initialize(const QString &path)
{
    if (isInitialized())
        return true;

    m_database = new MediaLibraryDatabase(path, this);
    if (!m_database->initialize()) {
        qCCritical(svlLibraryManager) << "Failed to initialize media library database";
        delete m_database;
        m_database = nullptr;
        return false;
    }

    // Categories stay unseeded while older data that may bring its own is
    // still to be imported.
    const QSqlDatabase db = m_database->database();
    const bool importPending = !activeVenueId(db).isEmpty() && legacyImportPending(db);
    if (!importPending)
        seedDefaultTagCategories();
    resetStuckAnalyses();

    qCInfo(svlLibraryManager) << "Media library manager initialized";
    emit initializedChanged();
    return true;
}

void MediaLibraryManager::seedDefaultTagCategories()
{
    const QList<TagCategory *> existing = TagCategory::loadAll(m_database);
    const bool empty = existing.isEmpty();
    qDeleteAll(existing);
    if (!empty)
        return;
    int sortOrder = 0;
    for (const DefaultCategory &preset : kDefaultCategories) {
        TagCategory category;
        category.setName(QString::fromLatin1(preset.name));
        category.setColor(QString::fromLatin1(preset.color));
        category.setSortOrder(sortOrder++);
        category.save(m_database);
    }
}

void MediaLibraryManager::resetStuckAnalyses()
{
    QSqlQuery query(m_database->database());
    if (!query.exec(QStringLiteral(
            "UPDATE media_entries SET analysis_status = 'pending' WHERE analysis_status = 'analyzing'")))
        return;
    const int reset = query.numRowsAffected();
    if (reset > 0)
        qCInfo(svlLibraryManager) << "Reset" << reset << "stuck analysis entries to pending";
}

bool MediaLibraryManager::isInitialized() const
{
    return m_database && m_database->isInitialized();
}

int MediaLibraryManager::countOf(const char *sql) const
{
    if (!isInitialized())
        return 0;
    QSqlQuery query(m_database->database());
    if (!query.exec(QString::fromLatin1(sql)) || !query.next())
        return 0;
    return query.value(0).toInt();
}

int MediaLibraryManager::mediaCount() const
{
    return countOf("SELECT COUNT(*) FROM media_entries");
}

int MediaLibraryManager::directoryCount() const
{
    return countOf("SELECT COUNT(*) FROM directories");
}

int MediaLibraryManager::tagCount() const
{
    return countOf("SELECT COUNT(*) FROM tags");
}

MediaLibraryDatabase *MediaLibraryManager::libraryDatabase() const
{
    return isInitialized() ? m_database : nullptr;
}

void MediaLibraryManager::announceImported(const QStringList &directoryIds, const QStringList &mediaIds)
{
    for (const QString &id : directoryIds)
        emit directoryAdded(id);
    for (const QString &id : mediaIds)
        emit mediaAdded(id);
    if (!directoryIds.isEmpty())
        emit directoryCountChanged();
    if (!mediaIds.isEmpty())
        emit mediaCountChanged();
}

void MediaLibraryManager::openInLibrary(const QString &mediaId, const QString &tab)
{
    emit openInLibraryRequested(mediaId, tab);
}

MediaDirectory *MediaLibraryManager::createDirectory(const QString &name, const QString &localPath)
{
    if (!isInitialized()) {
        qCWarning(svlLibraryManager) << "Cannot create directory: manager not initialized";
        return nullptr;
    }
    auto *directory = new MediaDirectory(this);
    directory->setName(name);
    directory->setLocalPath(localPath);
    if (!directory->save(m_database)) {
        delete directory;
        return nullptr;
    }
    emit directoryAdded(directory->id());
    emit directoryCountChanged();
    return directory;
}

MediaDirectory *MediaLibraryManager::getDirectory(const QString &id)
{
    return isInitialized() ? MediaDirectory::load(m_database, id, this) : nullptr;
}

QList<MediaDirectory *> MediaLibraryManager::getAllDirectories()
{
    return isInitialized() ? MediaDirectory::loadAll(m_database, this) : QList<MediaDirectory *>();
}

bool MediaLibraryManager::saveDirectory(MediaDirectory *directory)
{
    if (!isInitialized() || !directory) {
        qCWarning(svlLibraryManager) << "Cannot save directory: manager not initialized or directory is null";
        return false;
    }
    if (!directory->save(m_database))
        return false;
    emit directoryUpdated(directory->id());
    return true;
}

bool MediaLibraryManager::deleteDirectory(const QString &id)
{
    if (!isInitialized())
        return false;
    const std::unique_ptr<MediaDirectory> directory(MediaDirectory::load(m_database, id));
    if (!directory || !directory->remove(m_database))
        return false;
    emit directoryRemoved(id);
    emit directoryCountChanged();
    emit mediaCountChanged();
    return true;
}

MediaEntry *MediaLibraryManager::getMediaEntry(const QString &id)
{
    return isInitialized() ? MediaEntry::load(m_database, id, this) : nullptr;
}

QList<MediaEntry *> MediaLibraryManager::getMediaEntriesByDirectory(const QString &directoryId)
{
    return isInitialized() ? MediaEntry::loadByDirectory(m_database, directoryId, this) : QList<MediaEntry *>();
}

MediaEntry *MediaLibraryManager::findMediaByPath(const QString &directoryId, const QString &relativePath)
{
    return isInitialized() ? MediaEntry::findByPath(m_database, directoryId, relativePath, this) : nullptr;
}

bool MediaLibraryManager::saveMediaEntry(MediaEntry *entry)
{
    if (!isInitialized() || !entry) {
        qCWarning(svlLibraryManager) << "Cannot save media entry: manager not initialized or entry is null";
        return false;
    }
    if (!entry->save(m_database))
        return false;
    emit mediaUpdated(entry->id());
    return true;
}

bool MediaLibraryManager::deleteMediaEntry(const QString &id)
{
    if (!isInitialized())
        return false;
    const std::unique_ptr<MediaEntry> entry(MediaEntry::load(m_database, id));
    if (!entry || !entry->remove(m_database))
        return false;
    emit mediaRemoved(id);
    emit mediaCountChanged();
    return true;
}

CueSet *MediaLibraryManager::createCueSet(const QString &mediaId, const QString &name)
{
    if (!isInitialized())
        return nullptr;
    auto *cueSet = new CueSet(this);
    cueSet->setMediaId(mediaId);
    cueSet->setName(name);
    const QList<CueSet *> existing = CueSet::loadByMedia(m_database, mediaId);
    if (existing.isEmpty())
        cueSet->setIsDefault(true);
    qDeleteAll(existing);
    if (!cueSet->save(m_database)) {
        delete cueSet;
        return nullptr;
    }
    emit cueSetAdded(cueSet->id());
    return cueSet;
}

CueSet *MediaLibraryManager::getCueSet(const QString &id)
{
    return isInitialized() ? CueSet::load(m_database, id, this) : nullptr;
}

QList<CueSet *> MediaLibraryManager::getCueSetsForMedia(const QString &mediaId)
{
    return isInitialized() ? CueSet::loadByMedia(m_database, mediaId, this) : QList<CueSet *>();
}

CueSet *MediaLibraryManager::getDefaultCueSet(const QString &mediaId)
{
    return isInitialized() ? CueSet::loadDefault(m_database, mediaId, this) : nullptr;
}

bool MediaLibraryManager::saveCueSet(CueSet *cueSet)
{
    if (!isInitialized() || !cueSet) {
        qCWarning(svlLibraryManager) << "Cannot save cue set: manager not initialized or cue set is null";
        return false;
    }
    if (!cueSet->save(m_database))
        return false;
    emit cueSetUpdated(cueSet->id());
    return true;
}

bool MediaLibraryManager::addCueSet(CueSet *cueSet)
{
    if (!isInitialized() || !cueSet) {
        qCWarning(svlLibraryManager) << "Cannot add cue set: manager not initialized or cue set is null";
        return false;
    }
    if (!cueSet->save(m_database))
        return false;
    emit cueSetAdded(cueSet->id());
    return true;
}

CuePoint *MediaLibraryManager::createCuePoint(const QString &cueSetId)
{
    if (!isInitialized()) {
        qCWarning(svlLibraryManager) << "Cannot create cue point: manager not initialized";
        return nullptr;
    }
    auto *point = new CuePoint(this);
    point->setCueSetId(cueSetId);
    return point;
}

bool MediaLibraryManager::deleteCueSet(const QString &id)
{
    if (!isInitialized())
        return false;
    const std::unique_ptr<CueSet> cueSet(CueSet::load(m_database, id));
    if (!cueSet || !cueSet->remove(m_database))
        return false;
    emit cueSetRemoved(id);
    return true;
}

bool MediaLibraryManager::setDefaultCueSet(const QString &id)
{
    if (!isInitialized())
        return false;
    const std::unique_ptr<CueSet> cueSet(CueSet::load(m_database, id));
    if (!cueSet)
        return false;
    cueSet->setIsDefault(true);
    if (!cueSet->save(m_database))
        return false;
    emit cueSetUpdated(id);
    return true;
}
