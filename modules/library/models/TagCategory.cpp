#include "modules/library/models/TagCategory.h"

#include "modules/core/config/NewId.h"
#include "modules/library/LibraryLogging.h"
#include "modules/library/MediaLibraryDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

bool usable(MediaLibraryDatabase *database)
{
    return database && database->isInitialized();
}

} // namespace

TagCategory::TagCategory(QObject *parent)
    : TagCategory(newId(), parent)
{
}

TagCategory::TagCategory(const QString &id, QObject *parent)
    : QObject(parent)
    , m_id(id)
{
}

void TagCategory::setName(const QString &value)
{
    if (m_name == value)
        return;
    m_name = value;
    emit nameChanged();
}

void TagCategory::setColor(const QString &value)
{
    if (m_color == value)
        return;
    m_color = value;
    emit colorChanged();
}

void TagCategory::setSortOrder(int value)
{
    if (m_sortOrder == value)
        return;
    m_sortOrder = value;
    emit sortOrderChanged();
}

QJsonObject TagCategory::toJson() const
{
    return {
        {QStringLiteral("id"), m_id},
        {QStringLiteral("name"), m_name},
        {QStringLiteral("color"), m_color},
        {QStringLiteral("sortOrder"), m_sortOrder},
    };
}

TagCategory *TagCategory::fromJson(const QJsonObject &json, QObject *parent)
{
    auto *category = new TagCategory(json.value(QStringLiteral("id")).toString(), parent);
    category->m_name = json.value(QStringLiteral("name")).toString();
    category->m_color = json.value(QStringLiteral("color")).toString();
    category->m_sortOrder = json.value(QStringLiteral("sortOrder")).toInt();
    return category;
}

bool TagCategory::save(MediaLibraryDatabase *database)
{
    if (!usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot save tag category: database not initialized";
        return false;
    }
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral("INSERT INTO tag_categories (id, name, color, sort_order) "
                                 "VALUES (:id, :name, :color, :sort_order) "
                                 "ON CONFLICT(id) DO UPDATE SET name = excluded.name, color = excluded.color, "
                                 "sort_order = excluded.sort_order"));
    query.bindValue(QStringLiteral(":id"), m_id);
    query.bindValue(QStringLiteral(":name"), m_name);
    query.bindValue(QStringLiteral(":color"), m_color);
    query.bindValue(QStringLiteral(":sort_order"), m_sortOrder);
    if (!query.exec()) {
        qCWarning(svlLibraryModel).noquote() << "Failed to save tag category:" << query.lastError().text();
        return false;
    }
    return true;
}

bool TagCategory::remove(MediaLibraryDatabase *database)
{
    if (!usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot remove tag category: database not initialized";
        return false;
    }
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral("DELETE FROM tag_categories WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), m_id);
    if (!query.exec()) {
        qCWarning(svlLibraryModel).noquote() << "Failed to remove tag category:" << query.lastError().text();
        return false;
    }
    return true;
}

TagCategory *TagCategory::load(MediaLibraryDatabase *database, const QString &id, QObject *parent)
{
    if (!usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot load tag category: database not initialized";
        return nullptr;
    }
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral("SELECT id, name, color, sort_order FROM tag_categories WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec() || !query.next())
        return nullptr;
    auto *category = new TagCategory(query.value(0).toString(), parent);
    category->m_name = query.value(1).toString();
    category->m_color = query.value(2).toString();
    category->m_sortOrder = query.value(3).toInt();
    return category;
}

QList<TagCategory *> TagCategory::loadAll(MediaLibraryDatabase *database, QObject *parent)
{
    if (!usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot load tag categories: database not initialized";
        return {};
    }
    QStringList ids;
    {
        QSqlQuery query(database->database());
        if (!query.exec(QStringLiteral("SELECT id FROM tag_categories ORDER BY sort_order, name"))) {
            qCWarning(svlLibraryModel).noquote() << "Failed to load tag categories:" << query.lastError().text();
            return {};
        }
        while (query.next())
            ids << query.value(0).toString();
    }
    QList<TagCategory *> categories;
    for (const QString &id : ids) {
        if (TagCategory *category = load(database, id, parent))
            categories << category;
    }
    return categories;
}
