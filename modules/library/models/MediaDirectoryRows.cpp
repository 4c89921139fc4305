// The row side of MediaDirectory: the folder and its mappings in one
// transaction, and the loads.
#include "modules/library/models/MediaDirectory.h"

#include "modules/library/LibraryLogging.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/models/LibraryValues.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

bool MediaDirectory::save(MediaLibraryDatabase *database)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot save directory: database not initialized";
        return false;
    }
    QSqlDatabase db = database->database();
    if (!db.transaction()) {
        qCWarning(svlLibraryModel) << "Failed to begin transaction for saving directory";
        return false;
    }
    m_updatedAt = library::currentTime();

    const bool written = [&] {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO directories (id, name, created_at, updated_at, last_scanned)\n"
                                     "VALUES (:id, :name, :created_at, :updated_at, :last_scanned)\n"
                                     "ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
                                     "updated_at = excluded.updated_at, last_scanned = excluded.last_scanned"));
        query.bindValue(QStringLiteral(":id"), m_id);
        query.bindValue(QStringLiteral(":name"), library::textValue(m_name));
        query.bindValue(QStringLiteral(":created_at"), library::isoOrNull(m_createdAt));
        query.bindValue(QStringLiteral(":updated_at"), library::isoOrNull(m_updatedAt));
        query.bindValue(QStringLiteral(":last_scanned"), library::isoOrNull(m_lastScanned));
        if (!library::runWrite(query, "Failed to save directory:"))
            return false;

        query.prepare(QStringLiteral("DELETE FROM directory_mappings WHERE directory_id = :directory_id"));
        query.bindValue(QStringLiteral(":directory_id"), m_id);
        if (!library::runWrite(query, "Failed to delete existing mappings:"))
            return false;

        for (const DirectoryMapping &mapping : std::as_const(m_mappings)) {
            query.prepare(QStringLiteral(
                "INSERT INTO directory_mappings (id, directory_id, device_name, path, is_available, last_checked)\n"
                "VALUES (:id, :directory_id, :device_name, :path, :is_available, :last_checked)"));
            query.bindValue(QStringLiteral(":id"), mapping.id);
            query.bindValue(QStringLiteral(":directory_id"), m_id);
            query.bindValue(QStringLiteral(":device_name"), library::textValue(mapping.deviceName));
            query.bindValue(QStringLiteral(":path"), library::textValue(mapping.path));
            query.bindValue(QStringLiteral(":is_available"), mapping.isAvailable ? 1 : 0);
            query.bindValue(QStringLiteral(":last_checked"), library::isoOrNull(mapping.lastChecked));
            if (!library::runWrite(query, "Failed to save mapping:"))
                return false;
        }
        return true;
    }();

    if (!written) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        qCWarning(svlLibraryModel) << "Failed to commit directory save transaction";
        db.rollback();
        return false;
    }
    return true;
}

bool MediaDirectory::remove(MediaLibraryDatabase *database)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot remove directory: database not initialized";
        return false;
    }
    if (!database->beginTransaction()) {
        qCWarning(svlLibraryModel) << "Failed to begin transaction for removing directory";
        return false;
    }
    const bool removed = [&] {
        QSqlQuery query(database->database());
        query.prepare(QStringLiteral("DELETE FROM directories WHERE id = :id"));
        query.bindValue(QStringLiteral(":id"), m_id);
        if (!library::runWrite(query, "Failed to remove directory:"))
            return false;
        query.prepare(QStringLiteral("DELETE FROM library_hashes WHERE directory_id = :id"));
        query.bindValue(QStringLiteral(":id"), m_id);
        return library::runWrite(query, "Failed to remove directory hashes:");
    }();

    if (!removed) {
        database->rollbackTransaction();
        return false;
    }
    if (!database->commitTransaction()) {
        qCWarning(svlLibraryModel) << "Failed to commit directory removal transaction";
        database->rollbackTransaction();
        return false;
    }
    return true;
}

MediaDirectory *MediaDirectory::load(MediaLibraryDatabase *database, const QString &id, QObject *parent)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot load directory: database not initialized";
        return nullptr;
    }
    QSqlQuery query(database->database());
    query.prepare(
        QStringLiteral("SELECT id, name, created_at, updated_at, last_scanned FROM directories WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec() || !query.next())
        return nullptr;

    auto *directory = new MediaDirectory(query.value(0).toString(), parent);
    directory->m_name = query.value(1).toString();
    directory->m_createdAt = library::parseIso(query.value(2));
    directory->m_updatedAt = library::parseIso(query.value(3));
    if (!query.value(4).isNull())
        directory->m_lastScanned = library::parseIso(query.value(4));
    query.finish();

    query.prepare(QStringLiteral("SELECT id, device_name, path, is_available, last_checked\n"
                                 "FROM directory_mappings\n"
                                 "WHERE directory_id = :directory_id"));
    query.bindValue(QStringLiteral(":directory_id"), id);
    if (query.exec()) {
        while (query.next()) {
            DirectoryMapping mapping;
            mapping.id = query.value(0).toString();
            mapping.directoryId = id;
            mapping.deviceName = query.value(1).toString();
            mapping.path = query.value(2).toString();
            mapping.isAvailable = query.value(3).toLongLong() != 0;
            mapping.lastChecked = library::parseIso(query.value(4));
            directory->m_mappings.append(mapping);
        }
    }
    return directory;
}

QList<MediaDirectory *> MediaDirectory::loadAll(MediaLibraryDatabase *database, QObject *parent)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot load directories: database not initialized";
        return {};
    }
    QStringList ids;
    {
        QSqlQuery query(database->database());
        if (!query.exec(QStringLiteral("SELECT id FROM directories ORDER BY name"))) {
            qCWarning(svlLibraryModel).noquote() << "Failed to load directories:" << query.lastError().text();
            return {};
        }
        while (query.next())
            ids << query.value(0).toString();
    }
    QList<MediaDirectory *> directories;
    for (const QString &id : std::as_const(ids)) {
        if (MediaDirectory *directory = load(database, id, parent))
            directories << directory;
    }
    return directories;
}
