#include "modules/core/persistence/VenueRows.h"

#include "modules/core/config/NewId.h"
#include "modules/core/logging/CoreLogging.h"
#include "modules/core/persistence/SqlExec.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace venuerows {

namespace {

const QString kVenueId = QStringLiteral("venue_id");

QVariant rowValue(const QSqlQuery &query, int column)
{
    if (query.isNull(column))
        return QVariant();
    const QVariant value = query.value(column);
    // The driver may hand '' back as a null QString, which would bind as
    // NULL and break the many NOT NULL DEFAULT '' columns on the way back.
    if (value.typeId() == QMetaType::QString && value.toString().isEmpty())
        return QVariant(QString(QLatin1String("")));
    return value;
}

// The declared column whose name is exactly key (SQLite itself would accept
// any letter case); empty when the table has none.
QString declaredColumn(const QStringList &columns, const QString &key)
{
    for (const QString &column : columns) {
        if (column == key)
            return column;
    }
    return {};
}

} // namespace

QStringList venueTables()
{
    return {QStringLiteral("play_server"),     QStringLiteral("sync_group"),    QStringLiteral("output"),
            QStringLiteral("output_assignment"), QStringLiteral("output_display"), QStringLiteral("output_surface"),
            QStringLiteral("output_ndi"),      QStringLiteral("output_audio"),  QStringLiteral("surface_section"),
            QStringLiteral("stream"),          QStringLiteral("stream_ndi"),    QStringLiteral("stream_srt"),
            QStringLiteral("canvas_leg"),      QStringLiteral("bus_leg")};
}

QStringList venueRowSkips()
{
    return {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("created_at"),
            QStringLiteral("last_used_at")};
}

QList<Row> select(const QSqlDatabase &db, const QString &sql, const QList<QVariant> &values, bool *ok)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    bool executed = query.prepare(sql);
    if (executed) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        executed = query.exec();
    }
    if (ok)
        *ok = executed;
    if (!executed) {
        qCWarning(svlCoreConfig) << "venue query failed:" << query.lastError().text() << sql;
        return {};
    }

    QList<Row> rows;
    while (query.next()) {
        const QSqlRecord record = query.record();
        Row row;
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), rowValue(query, i));
        rows.append(row);
    }
    return rows;
}

bool venueExists(const QSqlDatabase &db, const QString &id)
{
    return !select(db, QStringLiteral("SELECT 1 FROM venue WHERE id = ?"), {id}).isEmpty();
}

QList<Row> venueRows(const QSqlDatabase &db, const QString &table, const QString &venueId)
{
    return select(db, QStringLiteral("SELECT * FROM %1 WHERE venue_id = ? ORDER BY rowid").arg(table), {venueId});
}

QStringList columnsOf(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery query(db);
    QStringList columns;
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return columns;
    while (query.next())
        columns << query.value(1).toString();
    return columns;
}

bool insertRow(QSqlDatabase &db, const QString &table, const Row &row)
{
    QStringList kept;
    QList<QVariant> values;
    for (const QString &column : columnsOf(db, table)) {
        const auto it = row.constFind(column);
        if (it == row.constEnd())
            continue;
        kept << column;
        values << it.value();
    }
    const QStringList marks(kept.size(), QStringLiteral("?"));
    return execBound(db,
                     QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                         .arg(table, kept.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                     values);
}

void remapRow(const QString &table, Row &row, const QString &newVenueId, Remap &remap)
{
    row.insert(kVenueId, newVenueId);

    if (table == QLatin1String("play_server")) {
        const QString newPlayServerId = newId();
        remap.playServers.insert(row.value(QStringLiteral("id")).toString(), newPlayServerId);
        if (remap.firstPlayServerId.isEmpty())
            remap.firstPlayServerId = newPlayServerId;
        row.insert(QStringLiteral("id"), newPlayServerId);
    } else if (table == QLatin1String("output_assignment")) {
        const QString key = QStringLiteral("play_server_id");
        const QString current = row.value(key).toString();
        const auto mapped = remap.playServers.constFind(current);
        if (mapped != remap.playServers.constEnd())
            row.insert(key, mapped.value());
        else if (!remap.firstPlayServerId.isEmpty())
            row.insert(key, remap.firstPlayServerId);
    }
}

bool copyVenueSettings(QSqlDatabase &db, const Row &sourceRow, const QString &newVenueId)
{
    const QStringList skips = venueRowSkips();
    const QStringList columns = columnsOf(db, QStringLiteral("venue"));
    for (auto it = sourceRow.constBegin(); it != sourceRow.constEnd(); ++it) {
        if (skips.contains(it.key()))
            continue;
        // Only the declared name reaches the statement: a key such as "ID",
        // "Name" or "x = 1, name" names no column here and is passed over.
        const QString column = declaredColumn(columns, it.key());
        if (column.isEmpty())
            continue;
        if (!execBound(db, QStringLiteral("UPDATE venue SET %1 = ? WHERE id = ?").arg(column),
                       {it.value(), newVenueId}))
            return false;
    }
    return true;
}

} // namespace venuerows
