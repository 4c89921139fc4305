#include "modules/library/models/Tag.h"

#include "modules/core/config/NewId.h"
#include "modules/library/LibraryLogging.h"
#include "modules/library/MediaLibraryDatabase.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// Runs a prepared statement; a failure is logged after its message.
bool run(QSqlQuery &query, const char *failure)
{
    if (query.exec())
        return true;
    qCWarning(svlLibraryModel).noquote() << failure << query.lastError().text();
    return false;
}

// The first column of every row of a prepared statement, or nothing when it
// fails (logged after its message).
QStringList firstColumn(QSqlQuery &query, const char *failure)
{
    if (!run(query, failure))
        return {};
    QStringList values;
    while (query.next())
        values << query.value(0).toString();
    return values;
}

QList<Tag *> loadEach(MediaLibraryDatabase *database, const QStringList &ids, QObject *parent)
{
    QList<Tag *> tags;
    for (const QString &id : ids) {
        if (Tag *tag = Tag::load(database, id, parent))
            tags << tag;
    }
    return tags;
}

} // namespace

Tag::Tag(QObject *parent)
    : Tag(newId(), parent)
{
}

Tag::Tag(const QString &id, QObject *parent)
    : QObject(parent)
    , m_id(id)
{
}

void Tag::setCategoryId(const QString &value)
{
    if (m_categoryId == value)
        return;
    m_categoryId = value;
    emit categoryIdChanged();
}

void Tag::setName(const QString &value)
{
    if (m_name == value)
        return;
    m_name = value;
    emit nameChanged();
}

void Tag::setColor(const QString &value)
{
    if (m_color == value)
        return;
    m_color = value;
    emit colorChanged();
}

QJsonObject Tag::toJson() const
{
    return {
        {QStringLiteral("id"), m_id},
        {QStringLiteral("categoryId"), m_categoryId},
        {QStringLiteral("name"), m_name},
        {QStringLiteral("color"), m_color},
    };
}

Tag *Tag::fromJson(const QJsonObject &json, QObject *parent)
{
    auto *tag = new Tag(json.value(QStringLiteral("id")).toString(), parent);
    tag->m_categoryId = json.value(QStringLiteral("categoryId")).toString();
    tag->m_name = json.value(QStringLiteral("name")).toString();
    tag->m_color = json.value(QStringLiteral("color")).toString();
    return tag;
}

bool Tag::save(MediaLibraryDatabase *database)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot save tag: database not initialized";
        return false;
    }
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral("INSERT INTO tags (id, category_id, name, color) "
                                 "VALUES (:id, :category_id, :name, :color) "
                                 "ON CONFLICT(id) DO UPDATE SET category_id = excluded.category_id, "
                                 "name = excluded.name, color = excluded.color"));
    query.bindValue(QStringLiteral(":id"), m_id);
    query.bindValue(QStringLiteral(":category_id"), m_categoryId);
    query.bindValue(QStringLiteral(":name"), m_name);
    query.bindValue(QStringLiteral(":color"), m_color);
    return run(query, "Failed to save tag:");
}

bool Tag::remove(MediaLibraryDatabase *database)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot remove tag: database not initialized";
        return false;
    }
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral("DELETE FROM tags WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), m_id);
    return run(query, "Failed to remove tag:");
}

Tag *Tag::load(MediaLibraryDatabase *database, const QString &id, QObject *parent)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot load tag: database not initialized";
        return nullptr;
    }
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral("SELECT id, category_id, name, color FROM tags WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec() || !query.next())
        return nullptr;
    auto *tag = new Tag(query.value(0).toString(), parent);
    tag->m_categoryId = query.value(1).toString();
    tag->m_name = query.value(2).toString();
    tag->m_color = query.value(3).toString();
    return tag;
}

QList<Tag *> Tag::loadByCategory(MediaLibraryDatabase *database, const QString &categoryId, QObject *parent)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot load tags: database not initialized";
        return {};
    }
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral("SELECT id FROM tags WHERE category_id = :category_id ORDER BY name"));
    query.bindValue(QStringLiteral(":category_id"), categoryId);
    const QStringList ids = firstColumn(query, "Failed to load tags:");
    query.finish();
    return loadEach(database, ids, parent);
}

QList<Tag *> Tag::loadAll(MediaLibraryDatabase *database, QObject *parent)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot load tags: database not initialized";
        return {};
    }
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral("SELECT id FROM tags ORDER BY name"));
    const QStringList ids = firstColumn(query, "Failed to load tags:");
    query.finish();
    return loadEach(database, ids, parent);
}

bool Tag::addToMedia(MediaLibraryDatabase *database, const QString &mediaId)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot add tag to media: database not initialized";
        return false;
    }
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral("INSERT OR IGNORE INTO media_tags (media_id, tag_id) VALUES (:media_id, :tag_id)"));
    query.bindValue(QStringLiteral(":media_id"), mediaId);
    query.bindValue(QStringLiteral(":tag_id"), m_id);
    return run(query, "Failed to add tag to media:");
}

bool Tag::removeFromMedia(MediaLibraryDatabase *database, const QString &mediaId)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot remove tag from media: database not initialized";
        return false;
    }
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral("DELETE FROM media_tags WHERE media_id = :media_id AND tag_id = :tag_id"));
    query.bindValue(QStringLiteral(":media_id"), mediaId);
    query.bindValue(QStringLiteral(":tag_id"), m_id);
    return run(query, "Failed to remove tag from media:");
}

QStringList Tag::tagIdsForMedia(MediaLibraryDatabase *database, const QString &mediaId)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot get tags for media: database not initialized";
        return {};
    }
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral("SELECT tag_id FROM media_tags WHERE media_id = :media_id"));
    query.bindValue(QStringLiteral(":media_id"), mediaId);
    return firstColumn(query, "Failed to get tags for media:");
}

QStringList Tag::mediaIdsForTag(MediaLibraryDatabase *database, const QString &tagId)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot get media for tag: database not initialized";
        return {};
    }
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral("SELECT media_id FROM media_tags WHERE tag_id = :tag_id"));
    query.bindValue(QStringLiteral(":tag_id"), tagId);
    return firstColumn(query, "Failed to get media for tag:");
}
