#include "modules/core/persistence/ArenaSettings.h"

#include "modules/core/config/NewId.h"
#include "modules/core/logging/CoreLogging.h"
#include "modules/core/persistence/SqlExec.h"
#include "modules/core/persistence/SqlSavepoint.h"

#include <QHostInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The first column of the first row as text; empty when the statement fails
// or gives no row. A closed connection is not asked at all, so callers that
// probe an unopened store stay quiet.
QString firstText(const QSqlDatabase &db, const QString &sql)
{
    if (!db.isOpen())
        return {};
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.next())
        return {};
    return query.value(0).toString();
}

} // namespace

QString activeVenueId(const QSqlDatabase &arena)
{
    return firstText(arena, QStringLiteral("SELECT active_venue_id FROM arena_settings WHERE id = 1"));
}

QString activeVenueName(const QSqlDatabase &arena)
{
    return firstText(arena, QStringLiteral("SELECT name FROM venue WHERE id = "
                                           "(SELECT active_venue_id FROM arena_settings WHERE id = 1)"));
}

QString localPlayServerId(const QSqlDatabase &arena)
{
    return firstText(arena, QStringLiteral("SELECT id FROM play_server WHERE venue_id = "
                                           "(SELECT active_venue_id FROM arena_settings WHERE id = 1) "
                                           "ORDER BY rowid LIMIT 1"));
}

bool legacyImportPending(const QSqlDatabase &arena)
{
    QSqlQuery query(arena);
    if (!query.exec(QStringLiteral("SELECT legacy_imported FROM arena_settings WHERE id = 1"))) {
        qCWarning(svlCoreConfig) << "legacy_imported unreadable:" << query.lastError().text();
        return true;
    }
    if (!query.next())
        return true;
    bool ok = false;
    const qlonglong imported = query.value(0).toLongLong(&ok);
    return !ok || imported != 1;
}

QString seedVenue(QSqlDatabase &arena, const QString &name)
{
    SqlSavepoint savepoint(arena);
    if (!savepoint.opened())
        return {};

    const QString venueId = newId();
    const bool written =
        execBound(arena, QStringLiteral("INSERT INTO venue(id, name) VALUES(?, ?)"), {venueId, name})
        && execBound(arena, QStringLiteral("INSERT INTO play_server(id, venue_id, name) VALUES(?, ?, ?)"),
                     {newId(), venueId, QHostInfo::localHostName()})
        && execBound(arena, QStringLiteral("INSERT INTO sync_group(venue_id, id, name) VALUES(?, 'house', 'House')"),
                     {venueId});
    if (!written || !savepoint.commit())
        return {};
    return venueId;
}

bool seedTopology(QSqlDatabase &arena)
{
    if (!activeVenueId(arena).isEmpty())
        return true;

    {
        SqlSavepoint savepoint(arena);
        if (savepoint.opened()) {
            const QString venueId = seedVenue(arena, QStringLiteral("Venue"));
            if (!venueId.isEmpty()
                && execBound(arena, QStringLiteral("INSERT INTO arena_settings(id, active_venue_id) VALUES(1, ?)"),
                             {venueId})) {
                // A failed release rolls back in the savepoint's destructor;
                // the caller sees false, as for any other failure.
                return savepoint.commit();
            }
        }
    }
    qCWarning(svlCoreConfig) << "seedTopology failed";
    return false;
}
