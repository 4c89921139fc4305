// The row side of CueSet: the set and its points in one transaction, and the
// loads.
#include "modules/library/models/CueSet.h"

#include "modules/library/LibraryLogging.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/models/CuePoint.h"
#include "modules/library/models/LibraryValues.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

bool CueSet::save(MediaLibraryDatabase *database)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot save cue set: database not initialized";
        return false;
    }
    QSqlDatabase db = database->database();
    if (!db.transaction()) {
        qCWarning(svlLibraryModel) << "Failed to begin transaction for saving cue set";
        return false;
    }
    m_updatedAt = library::currentTime();
    if (!writeRows(database)) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        qCWarning(svlLibraryModel) << "Failed to commit cue set save transaction";
        db.rollback();
        return false;
    }
    return true;
}

// Every step inside the save's transaction; a failing step ends the save, the
// clearing of the entry's other defaults included (otherwise the entry could
// keep two defaults).
bool CueSet::writeRows(MediaLibraryDatabase *database)
{
    QSqlQuery query(database->database());
    if (m_isDefault) {
        query.prepare(QStringLiteral("UPDATE cue_sets SET is_default = 0, updated_at = :updated_at "
                                     "WHERE media_id = :media_id AND id != :id AND is_default = 1"));
        query.bindValue(QStringLiteral(":updated_at"), library::isoOrNull(m_updatedAt));
        query.bindValue(QStringLiteral(":media_id"), m_mediaId);
        query.bindValue(QStringLiteral(":id"), m_id);
        if (!library::runWrite(query, "Failed to clear other default cue sets:"))
            return false;
    }

    query.prepare(QStringLiteral(
        "INSERT INTO cue_sets (id, media_id, name, is_default, sort_order, created_at, updated_at) "
        "VALUES (:id, :media_id, :name, :is_default, :sort_order, :created_at, :updated_at) "
        "ON CONFLICT(id) DO UPDATE SET media_id = excluded.media_id, name = excluded.name, "
        "is_default = excluded.is_default, sort_order = excluded.sort_order, updated_at = excluded.updated_at"));
    query.bindValue(QStringLiteral(":id"), m_id);
    query.bindValue(QStringLiteral(":media_id"), library::textValue(m_mediaId));
    query.bindValue(QStringLiteral(":name"), library::textValue(m_name));
    query.bindValue(QStringLiteral(":is_default"), m_isDefault ? 1 : 0);
    query.bindValue(QStringLiteral(":sort_order"), m_sortOrder);
    query.bindValue(QStringLiteral(":created_at"), library::isoOrNull(m_createdAt));
    query.bindValue(QStringLiteral(":updated_at"), library::isoOrNull(m_updatedAt));
    if (!library::runWrite(query, "Failed to save cue set:"))
        return false;

    query.prepare(QStringLiteral("DELETE FROM cue_points WHERE cue_set_id = :cue_set_id"));
    query.bindValue(QStringLiteral(":cue_set_id"), m_id);
    if (!library::runWrite(query, "Failed to delete existing cue points:"))
        return false;

    for (CuePoint *point : std::as_const(m_points)) {
        point->setCueSetId(m_id);
        if (!point->save(database)) {
            qCWarning(svlLibraryModel) << "Failed to save cue point";
            return false;
        }
    }
    return true;
}

bool CueSet::remove(MediaLibraryDatabase *database)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot remove cue set: database not initialized";
        return false;
    }
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral("DELETE FROM cue_sets WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), m_id);
    return library::runWrite(query, "Failed to remove cue set:");
}

CueSet *CueSet::load(MediaLibraryDatabase *database, const QString &id, QObject *parent)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot load cue set: database not initialized";
        return nullptr;
    }
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral("SELECT id, media_id, name, is_default, sort_order, created_at, updated_at "
                                 "FROM cue_sets WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec() || !query.next())
        return nullptr;
    auto *set = new CueSet(query.value(0).toString(), parent);
    set->m_mediaId = query.value(1).toString();
    set->m_name = query.value(2).toString();
    set->m_isDefault = query.value(3).toLongLong() != 0;
    set->m_sortOrder = query.value(4).toInt();
    set->m_createdAt = library::parseIso(query.value(5));
    set->m_updatedAt = library::parseIso(query.value(6));
    query.finish();
    set->m_points = CuePoint::loadByCueSet(database, set->m_id, set);
    return set;
}

namespace {

QStringList idsOf(QSqlQuery &query)
{
    QStringList ids;
    while (query.next())
        ids << query.value(0).toString();
    return ids;
}

} // namespace

QList<CueSet *> CueSet::loadByMedia(MediaLibraryDatabase *database, const QString &mediaId, QObject *parent)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot load cue sets: database not initialized";
        return {};
    }
    QStringList ids;
    {
        QSqlQuery query(database->database());
        query.prepare(QStringLiteral("SELECT id FROM cue_sets WHERE media_id = :media_id ORDER BY sort_order"));
        query.bindValue(QStringLiteral(":media_id"), mediaId);
        if (!query.exec()) {
            qCWarning(svlLibraryModel).noquote() << "Failed to load cue sets:" << query.lastError().text();
            return {};
        }
        ids = idsOf(query);
    }
    QList<CueSet *> sets;
    for (const QString &id : std::as_const(ids)) {
        if (CueSet *set = load(database, id, parent))
            sets << set;
    }
    return sets;
}

CueSet *CueSet::loadDefault(MediaLibraryDatabase *database, const QString &mediaId, QObject *parent)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot load default cue set: database not initialized";
        return nullptr;
    }
    QString id;
    {
        QSqlQuery query(database->database());
        query.prepare(
            QStringLiteral("SELECT id FROM cue_sets WHERE media_id = :media_id AND is_default = 1 LIMIT 1"));
        query.bindValue(QStringLiteral(":media_id"), mediaId);
        if (!query.exec() || !query.next())
            return nullptr;
        id = query.value(0).toString();
    }
    return load(database, id, parent);
}
