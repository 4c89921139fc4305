// Tags and tag categories, and the library's queries: text search, tag
// filter and usage counts.
#include "modules/library/MediaLibraryManager.h"

#include "modules/library/LibraryLogging.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/models/MediaEntry.h"
#include "modules/library/models/Tag.h"
#include "modules/library/models/TagCategory.h"

#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace {

// At most this many ids are bound to one statement.
constexpr qsizetype kIdsPerStatement = 500;

QList<MediaEntry *> loadEntries(MediaLibraryDatabase *database, const QStringList &ids, QObject *parent)
{
    QList<MediaEntry *> entries;
    for (const QString &id : ids) {
        if (MediaEntry *entry = MediaEntry::load(database, id, parent))
            entries << entry;
    }
    return entries;
}

QStringList firstColumn(QSqlQuery &query)
{
    QStringList values;
    while (query.next())
        values << query.value(0).toString();
    return values;
}

} // namespace

TagCategory *MediaLibraryManager::createTagCategory(const QString &name, const QString &color)
{
    if (!isInitialized())
        return nullptr;
    auto *category = new TagCategory(this);
    category->setName(name);
    category->setColor(color);
    if (!category->save(m_database)) {
        delete category;
        return nullptr;
    }
    emit tagCategoryAdded(category->id());
    return category;
}

TagCategory *MediaLibraryManager::getTagCategory(const QString &id)
{
    return isInitialized() ? TagCategory::load(m_database, id, this) : nullptr;
}

QList<TagCategory *> MediaLibraryManager::getAllTagCategories()
{
    return isInitialized() ? TagCategory::loadAll(m_database, this) : QList<TagCategory *>();
}

bool MediaLibraryManager::saveTagCategory(TagCategory *category)
{
    if (!isInitialized() || !category) {
        qCWarning(svlLibraryManager) << "Cannot save tag category: manager not initialized or category is null";
        return false;
    }
    if (!category->save(m_database))
        return false;
    emit tagCategoryUpdated(category->id());
    return true;
}

bool MediaLibraryManager::deleteTagCategory(const QString &id)
{
    if (!isInitialized())
        return false;
    const std::unique_ptr<TagCategory> category(TagCategory::load(m_database, id));
    if (!category || !category->remove(m_database))
        return false;
    emit tagCategoryRemoved(id);
    emit tagCountChanged();
    return true;
}

Tag *MediaLibraryManager::createTag(const QString &categoryId, const QString &name, const QString &color)
{
    if (!isInitialized())
        return nullptr;
    auto *tag = new Tag(this);
    tag->setCategoryId(categoryId);
    tag->setName(name);
    tag->setColor(color);
    if (!tag->save(m_database)) {
        delete tag;
        return nullptr;
    }
    emit tagAdded(tag->id());
    emit tagCountChanged();
    return tag;
}

Tag *MediaLibraryManager::getTag(const QString &id)
{
    return isInitialized() ? Tag::load(m_database, id, this) : nullptr;
}

QList<Tag *> MediaLibraryManager::getTagsByCategory(const QString &categoryId)
{
    return isInitialized() ? Tag::loadByCategory(m_database, categoryId, this) : QList<Tag *>();
}

QList<Tag *> MediaLibraryManager::getAllTags()
{
    return isInitialized() ? Tag::loadAll(m_database, this) : QList<Tag *>();
}

bool MediaLibraryManager::saveTag(Tag *tag)
{
    if (!isInitialized() || !tag) {
        qCWarning(svlLibraryManager) << "Cannot save tag: manager not initialized or tag is null";
        return false;
    }
    if (!tag->save(m_database))
        return false;
    emit tagUpdated(tag->id());
    return true;
}

bool MediaLibraryManager::deleteTag(const QString &id)
{
    if (!isInitialized())
        return false;
    const std::unique_ptr<Tag> tag(Tag::load(m_database, id));
    if (!tag || !tag->remove(m_database))
        return false;
    emit tagRemoved(id);
    emit tagCountChanged();
    return true;
}

bool MediaLibraryManager::addTagToMedia(const QString &tagId, const QString &mediaId)
{
    if (!isInitialized())
        return false;
    const std::unique_ptr<Tag> tag(Tag::load(m_database, tagId));
    if (!tag || !tag->addToMedia(m_database, mediaId))
        return false;
    emit mediaUpdated(mediaId);
    emit mediaTagsChanged(mediaId);
    return true;
}

bool MediaLibraryManager::removeTagFromMedia(const QString &tagId, const QString &mediaId)
{
    if (!isInitialized())
        return false;
    const std::unique_ptr<Tag> tag(Tag::load(m_database, tagId));
    if (!tag || !tag->removeFromMedia(m_database, mediaId))
        return false;
    emit mediaUpdated(mediaId);
    emit mediaTagsChanged(mediaId);
    return true;
}

QStringList MediaLibraryManager::getTagsForMedia(const QString &mediaId)
{
    return isInitialized() ? Tag::tagIdsForMedia(m_database, mediaId) : QStringList();
}

QList<MediaEntry *> MediaLibraryManager::searchMedia(const QString &query, int limit)
{
    if (!isInitialized() || query.isEmpty())
        return {};
    QStringList ids;
    {
        QSqlQuery statement(m_database->database());
        statement.prepare(QStringLiteral("SELECT id FROM media_entries "
                                         "WHERE filename LIKE :pattern "
                                         "OR title LIKE :pattern "
                                         "OR artist LIKE :pattern "
                                         "OR album LIKE :pattern "
                                         "ORDER BY filename "
                                         "LIMIT :limit"));
        statement.bindValue(QStringLiteral(":pattern"), QLatin1Char('%') + query + QLatin1Char('%'));
        statement.bindValue(QStringLiteral(":limit"), limit);
        if (!statement.exec()) {
            qCWarning(svlLibraryManager).noquote() << "Search query failed:" << statement.lastError().text();
            return {};
        }
        ids = firstColumn(statement);
    }
    return loadEntries(m_database, ids, this);
}

QList<MediaEntry *> MediaLibraryManager::getMediaByTags(const QStringList &tagIds, int limit)
{
    if (!isInitialized() || tagIds.isEmpty())
        return {};
    QStringList placeholders;
    for (qsizetype i = 0; i < tagIds.size(); ++i)
        placeholders << QStringLiteral(":tag%1").arg(i);
    QStringList ids;
    {
        QSqlQuery statement(m_database->database());
        statement.prepare(QStringLiteral("SELECT media_id FROM media_tags "
                                         "WHERE tag_id IN (%1) "
                                         "GROUP BY media_id "
                                         "HAVING COUNT(DISTINCT tag_id) = :tag_count "
                                         "LIMIT :limit")
                              .arg(placeholders.join(QStringLiteral(", "))));
        for (qsizetype i = 0; i < tagIds.size(); ++i)
            statement.bindValue(placeholders.at(i), tagIds.at(i));
        statement.bindValue(QStringLiteral(":tag_count"), tagIds.size());
        statement.bindValue(QStringLiteral(":limit"), limit);
        if (!statement.exec()) {
            qCWarning(svlLibraryManager).noquote() << "Tag filter query failed:" << statement.lastError().text();
            return {};
        }
        ids = firstColumn(statement);
    }
    return loadEntries(m_database, ids, this);
}

QVariantMap MediaLibraryManager::tagUsageCounts()
{
    if (!isInitialized())
        return {};
    QSqlQuery statement(m_database->database());
    if (!statement.exec(QStringLiteral("SELECT tag_id, COUNT(*) FROM media_tags GROUP BY tag_id"))) {
        qCWarning(svlLibraryManager).noquote() << "Tag usage query failed:" << statement.lastError().text();
        return {};
    }
    QVariantMap counts;
    while (statement.next())
        counts.insert(statement.value(0).toString(), statement.value(1).toInt());
    return counts;
}

QHash<QString, int> MediaLibraryManager::categoryUsageCounts()
{
    if (!isInitialized())
        return {};
    QSqlQuery statement(m_database->database());
    if (!statement.exec(QStringLiteral("SELECT t.category_id, COUNT(DISTINCT mt.media_id) FROM media_tags mt "
                                       "JOIN tags t ON t.id = mt.tag_id GROUP BY t.category_id"))) {
        qCWarning(svlLibraryManager).noquote() << "Category usage query failed:" << statement.lastError().text();
        return {};
    }
    QHash<QString, int> counts;
    while (statement.next())
        counts.insert(statement.value(0).toString(), statement.value(1).toInt());
    return counts;
}

QHash<QString, int> MediaLibraryManager::tagCountsForMedia(const QStringList &mediaIds)
{
    if (!isInitialized() || mediaIds.isEmpty())
        return {};
    QHash<QString, int> counts;
    for (qsizetype from = 0; from < mediaIds.size(); from += kIdsPerStatement) {
        const QStringList chunk = mediaIds.mid(from, kIdsPerStatement);
        QStringList marks;
        marks.fill(QStringLiteral("?"), chunk.size());
        QSqlQuery statement(m_database->database());
        statement.prepare(
            QStringLiteral("SELECT tag_id, COUNT(*) FROM media_tags WHERE media_id IN (%1) GROUP BY tag_id")
                .arg(marks.join(QLatin1Char(','))));
        for (const QString &id : chunk)
            statement.addBindValue(id);
        if (!statement.exec()) {
            qCWarning(svlLibraryManager).noquote() << "Tag count query failed:" << statement.lastError().text();
            return {};
        }
        while (statement.next())
            counts[statement.value(0).toString()] += statement.value(1).toInt();
    }
    return counts;
}
