#include "modules/core/persistence/OutputLegs.h"

#include "modules/core/logging/CoreLogging.h"
#include "modules/core/persistence/RefPolicy.h"
#include "modules/core/persistence/SqlStatementCache.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

// Every %1/%2 below is filled from a LegTable, whose names are written in the
// repositories' code; values from the data are always bound.

namespace {

const QString kPhysicalOutputId = QStringLiteral("physicalOutputId");
const QString kEnabled = QStringLiteral("enabled");
const QString kFitMode = QStringLiteral("fitMode");

// Whether the output exists in that venue. An empty id or a failed test
// counts as missing: the leg is then dropped rather than failing the save.
bool outputInVenue(QSqlQuery *query, const QString &venueId, const QString &outputId)
{
    if (outputId.isEmpty() || !query)
        return false;
    query->bindValue(0, venueId);
    query->bindValue(1, outputId);
    const bool found = query->exec() && query->next();
    query->finish();
    return found;
}

} // namespace

bool saveLegs(QSqlDatabase &db, RefPolicy &policy, const LegTable &table, const QString &venueId,
              const QString &ownerId, const QJsonArray &legs)
{
    SqlStatementCache statements(db);
    return saveLegs(statements, policy, table, venueId, ownerId, legs);
}

bool saveLegs(SqlStatementCache &statements, RefPolicy &policy, const LegTable &table, const QString &venueId,
              const QString &ownerId, const QJsonArray &legs)
{
    const QString remove =
        QStringLiteral("DELETE FROM %1 WHERE venue_id = ? AND %2 = ?").arg(table.table, table.ownerColumn);
    if (!statements.exec(remove, {venueId, ownerId}))
        return false;

    const QString insert =
        QStringLiteral("INSERT INTO %1(venue_id, %2, output_id, position, enabled, fit_mode) VALUES(?, ?, ?, ?, ?, ?)")
            .arg(table.table, table.ownerColumn);
    QSqlQuery *outputTest = statements.prepared(QStringLiteral("SELECT 1 FROM output WHERE venue_id = ? AND id = ?"));

    int position = 0;
    for (qsizetype i = 0; i < legs.size(); ++i) {
        const QJsonObject leg = legs.at(i).toObject();
        const QString outputId = leg.value(kPhysicalOutputId).toString();
        if (!outputInVenue(outputTest, venueId, outputId)) {
            policy.record(table.issueKind, ownerId, QStringLiteral("legs[%1]").arg(i), QStringLiteral("dropped"));
            continue;
        }
        const bool enabled = leg.value(kEnabled).toBool(true);
        const int fitMode = leg.value(kFitMode).toInt(0);
        if (!statements.exec(insert, {venueId, ownerId, outputId, position, enabled ? 1 : 0, fitMode}))
            return false;
        ++position;
    }
    return true;
}

QJsonArray loadLegs(const QSqlDatabase &db, const LegTable &table, const QString &venueId,
                    const QString &ownerId)
{
    QSqlDatabase connection = db;
    SqlStatementCache statements(connection);
    return loadLegs(statements, table, venueId, ownerId);
}

QJsonArray loadLegs(SqlStatementCache &statements, const LegTable &table, const QString &venueId,
                    const QString &ownerId)
{
    const QString sql =
        QStringLiteral("SELECT output_id, enabled, fit_mode FROM %1 WHERE venue_id = ? AND %2 = ? ORDER BY position")
            .arg(table.table, table.ownerColumn);
    QSqlQuery *query = statements.prepared(sql);
    if (!query) {
        // The cache keeps no failed statement; prepare once more for the reason.
        QSqlQuery failed(statements.database());
        failed.prepare(sql);
        qCWarning(svlCoreConfig) << "loading" << table.table << "failed:" << failed.lastError().text();
        return {};
    }
    query->bindValue(0, venueId);
    query->bindValue(1, ownerId);
    if (!query->exec()) {
        qCWarning(svlCoreConfig) << "loading" << table.table << "failed:" << query->lastError().text();
        return {};
    }

    QJsonArray legs;
    while (query->next()) {
        legs.append(QJsonObject{
            {kPhysicalOutputId, query->value(0).toString()},
            {kEnabled, query->value(1).toBool()},
            {kFitMode, query->value(2).toInt()},
        });
    }
    query->finish();
    return legs;
}

QList<OtherVenueLegs> loadLegsInOtherVenues(const QSqlDatabase &db, const LegTable &table,
                                            const QString &venueId, const QString &ownerId)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT v.id, v.name, COALESCE(NULLIF(o.label, ''), l.output_id) "
                                 "FROM %1 l JOIN venue v ON v.id = l.venue_id "
                                 "LEFT JOIN output o ON o.venue_id = l.venue_id AND o.id = l.output_id "
                                 "WHERE l.%2 = ? AND l.venue_id <> ? "
                                 "ORDER BY v.name COLLATE NOCASE, v.id, l.position")
                      .arg(table.table, table.ownerColumn));
    query.addBindValue(ownerId);
    query.addBindValue(venueId);
    if (!query.exec()) {
        qCWarning(svlCoreConfig) << "loading" << table.table << "in other venues failed:"
                                 << query.lastError().text();
        return {};
    }

    // Rows arrive grouped by venue, so each venue's legs are consecutive.
    QList<OtherVenueLegs> venues;
    while (query.next()) {
        const QString id = query.value(0).toString();
        const QString label = query.value(2).toString();
        if (venues.isEmpty() || venues.constLast().venueId != id)
            venues.append({id, query.value(1).toString(), {}});
        venues.last().outputs.append(label);
    }
    return venues;
}
