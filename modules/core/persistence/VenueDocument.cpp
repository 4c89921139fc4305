#include "modules/core/persistence/VenueDocument.h"

#include "modules/core/config/NewId.h"
#include "modules/core/persistence/ImportIssue.h"
#include "modules/core/persistence/RefPolicy.h"
#include "modules/core/persistence/SqlExec.h"
#include "modules/core/persistence/SqlSavepoint.h"
#include "modules/core/persistence/VenueRows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlDatabase>
#include <QSysInfo>

#include <cmath>

using namespace venuerows;

namespace venuedocument {

namespace {

const QString kFormat = QStringLiteral("halvorix.venue");
const QString kVenueId = QStringLiteral("venue_id");
const QString kOwner = QStringLiteral("owner");

// How a legs table names its owner; all names are spliced into SQL and come
// from here only.
struct LegOwner
{
    QString legTable;
    QString ownerColumn;
    QString ownerTable;
    QString documentKey;
};

QList<LegOwner> legOwners()
{
    return {{QStringLiteral("canvas_leg"), QStringLiteral("canvas_id"), QStringLiteral("canvas"),
             QStringLiteral("canvasLegs")},
            {QStringLiteral("bus_leg"), QStringLiteral("bus_id"), QStringLiteral("bus"), QStringLiteral("busLegs")}};
}

bool isLegTable(const QString &table)
{
    for (const LegOwner &owner : legOwners()) {
        if (owner.legTable == table)
            return true;
    }
    return false;
}

QJsonObject toJson(const Row &row, const QStringList &skip)
{
    QJsonObject object;
    for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
        if (skip.contains(it.key()))
            continue;
        object.insert(it.key(), it.value().isValid() ? QJsonValue::fromVariant(it.value()) : QJsonValue());
    }
    return object;
}

QVariant toValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QVariant();
    case QJsonValue::String: {
        const QString text = value.toString();
        return text.isEmpty() ? QVariant(QString(QLatin1String(""))) : QVariant(text);
    }
    case QJsonValue::Double: {
        // Integers stay integers, so that they compare and store as the
        // store's own integers do.
        const QVariant natural = value.toVariant();
        if (natural.typeId() != QMetaType::Double)
            return natural;
        const double number = value.toDouble();
        if (std::trunc(number) == number && std::fabs(number) <= 9007199254740992.0)
            return QVariant(static_cast<qlonglong>(number));
        return QVariant(number);
    }
    default:
        return value.toVariant();
    }
}

Row toRow(const QJsonObject &object)
{
    Row row;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        row.insert(it.key(), toValue(it.value()));
    return row;
}

// "format" exactly the venue format and a version, read as an integer, of at
// most 1; a missing or non-numeric version reads as 0.
bool isAccepted(const QJsonObject &document)
{
    if (document.value(QStringLiteral("format")).toString() != kFormat)
        return false;
    const QJsonValue version = document.value(QStringLiteral("version"));
    const double number = version.isDouble() ? std::trunc(version.toDouble()) : 0.0;
    return number <= 1.0;
}

void appendWarnings(QStringList *warnings, const QList<ImportIssue> &issues)
{
    if (!warnings)
        return;
    for (const ImportIssue &issue : issues)
        *warnings << QStringLiteral("%1 %2 %3 %4").arg(issue.kind, issue.id, issue.field, issue.action);
}

// A passphrase flag makes the console derive key material from a stored
// passphrase for whatever host the row names. A document may name any host,
// so the flag is kept only where this store already pairs that stream id with
// the same host and port; otherwise it is cleared and recorded. Runs after the
// row is stored, so it compares the values as stored. False when the check
// itself fails.
bool guardPassphrase(QSqlDatabase &db, const QString &venueId, const Row &row, RefPolicy &policy)
{
    bool ok = false;
    const QList<Row> unknown =
        select(db,
               QStringLiteral("SELECT n.stream_id FROM stream_srt n WHERE n.venue_id = ? AND n.stream_id = ? "
                              "AND n.has_passphrase <> 0 AND NOT EXISTS (SELECT 1 FROM stream_srt s "
                              "WHERE s.venue_id <> n.venue_id AND s.stream_id = n.stream_id "
                              "AND s.host = n.host AND s.port = n.port)"),
               {venueId, row.value(QStringLiteral("stream_id"))}, &ok);
    if (!ok)
        return false;
    for (const Row &stream : unknown) {
        const QString streamId = stream.value(QStringLiteral("stream_id")).toString();
        if (!execBound(db,
                       QStringLiteral("UPDATE stream_srt SET has_passphrase = 0 WHERE venue_id = ? AND stream_id = ?"),
                       {venueId, streamId}))
            return false;
        policy.record(QStringLiteral("stream_srt"), streamId, QStringLiteral("has_passphrase"),
                      QStringLiteral("cleared"));
    }
    return true;
}

// The owner a leg names: by name first (lowest position, then oldest), then
// by id, for owners exported with a blank name.
QString findOwner(const QSqlDatabase &db, const LegOwner &owner, const QString &text)
{
    QList<Row> found = select(
        db, QStringLiteral("SELECT id FROM %1 WHERE name = ? ORDER BY position, rowid LIMIT 1").arg(owner.ownerTable),
        {text});
    if (found.isEmpty())
        found = select(db, QStringLiteral("SELECT id FROM %1 WHERE id = ?").arg(owner.ownerTable), {text});
    return found.isEmpty() ? QString() : found.first().value(QStringLiteral("id")).toString();
}

void importLegs(QSqlDatabase &db, const QString &venueId, const LegOwner &owner, const QJsonArray &legs,
                RefPolicy &policy)
{
    for (qsizetype i = 0; i < legs.size(); ++i) {
        Row row = toRow(legs.at(i).toObject());
        const QString ownerText = row.take(kOwner).toString();

        const QString ownerId = findOwner(db, owner, ownerText);
        if (ownerId.isEmpty()) {
            policy.record(owner.legTable, ownerText, owner.ownerTable, QStringLiteral("dropped"));
            continue;
        }

        const QString outputId = row.value(QStringLiteral("output_id")).toString();
        if (select(db, QStringLiteral("SELECT 1 FROM output WHERE venue_id = ? AND id = ?"), {venueId, outputId})
                .isEmpty()) {
            policy.record(owner.legTable, ownerText, QStringLiteral("output %1").arg(outputId),
                          QStringLiteral("dropped"));
            continue;
        }

        row.insert(kVenueId, venueId);
        row.insert(owner.ownerColumn, ownerId);
        if (!insertRow(db, owner.legTable, row))
            policy.record(owner.legTable, ownerText, QStringLiteral("legs[%1]").arg(i), QStringLiteral("dropped"));
    }
}

} // namespace

QByteArray exportVenue(const QSqlDatabase &db, const QString &venueId)
{
    const QList<Row> venue = select(db, QStringLiteral("SELECT * FROM venue WHERE id = ?"), {venueId});
    if (venue.isEmpty())
        return {};

    QJsonObject document;
    document.insert(QStringLiteral("format"), kFormat);
    document.insert(QStringLiteral("version"), 1);
    document.insert(QStringLiteral("name"), venue.first().value(QStringLiteral("name")).toString());
    document.insert(QStringLiteral("venue"), toJson(venue.first(), venueRowSkips()));

    QJsonObject tables;
    for (const QString &table : venueTables()) {
        if (isLegTable(table))
            continue;
        QJsonArray rows;
        for (const Row &row : venueRows(db, table, venueId))
            rows.append(toJson(row, {kVenueId}));
        tables.insert(table, rows);
    }
    document.insert(QStringLiteral("tables"), tables);

    for (const LegOwner &owner : legOwners()) {
        QJsonArray legs;
        for (const Row &row : venueRows(db, owner.legTable, venueId)) {
            QJsonObject leg = toJson(row, {kVenueId, owner.ownerColumn});
            const QString ownerId = row.value(owner.ownerColumn).toString();
            const QList<Row> names =
                select(db, QStringLiteral("SELECT name FROM %1 WHERE id = ?").arg(owner.ownerTable), {ownerId});
            const QString name = names.isEmpty() ? QString() : names.first().value(QStringLiteral("name")).toString();
            leg.insert(kOwner, name.trimmed().isEmpty() ? ownerId : name);
            legs.append(leg);
        }
        document.insert(owner.documentKey, legs);
    }

    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

QString importVenue(QSqlDatabase &db, const QByteArray &json, QStringList *warnings)
{
    QList<ImportIssue> issues;
    RefPolicy policy(db, &issues);

    // Text that is not JSON, or not an object, gives an empty object.
    const QJsonObject document = QJsonDocument::fromJson(json).object();
    if (!isAccepted(document)) {
        policy.record(QStringLiteral("venue"), QString(), QStringLiteral("format"), QStringLiteral("unreadable"));
        appendWarnings(warnings, issues);
        return {};
    }

    SqlSavepoint savepoint(db);
    const QString venueId = newId();
    QString name = document.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Imported venue");
    if (!savepoint.opened())
        return {};

    if (!execBound(db, QStringLiteral("INSERT INTO venue(id, name) VALUES(?, ?)"), {venueId, name})
        || !copyVenueSettings(db, toRow(document.value(QStringLiteral("venue")).toObject()), venueId))
        return {};

    Remap remap;
    const QJsonObject tables = document.value(QStringLiteral("tables")).toObject();
    if (tables.value(QStringLiteral("play_server")).toArray().isEmpty()) {
        // Output assignments then name this computer's play server.
        remap.firstPlayServerId = newId();
        if (!execBound(db, QStringLiteral("INSERT INTO play_server(id, venue_id, name) VALUES(?, ?, ?)"),
                       {remap.firstPlayServerId, venueId, QSysInfo::machineHostName()}))
            return {};
    }

    const QString srtTable = QStringLiteral("stream_srt");
    for (const QString &table : venueTables()) {
        if (isLegTable(table))
            continue;
        const QJsonArray rows = tables.value(table).toArray();
        for (const QJsonValue &element : rows) {
            Row row = toRow(element.toObject());
            remapRow(table, row, venueId, remap);
            if (!insertRow(db, table, row))
                return {};
            if (table == srtTable && !guardPassphrase(db, venueId, row, policy))
                return {};
        }
    }

    for (const LegOwner &owner : legOwners())
        importLegs(db, venueId, owner, document.value(owner.documentKey).toArray(), policy);

    appendWarnings(warnings, issues);
    return savepoint.commit() ? venueId : QString();
}

} // namespace venuedocument
