#include "modules/video/config/CanvasRepository.h"

#include "modules/core/logging/CoreLogging.h"
#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/persistence/RefPolicy.h"
#include "modules/core/persistence/SqlExec.h"
#include "modules/core/persistence/SqlSavepoint.h"
#include "modules/core/persistence/SqlStatementCache.h"
#include "modules/video/config/CanvasLegs.h"

#include <QJsonArray>
#include <QSqlQuery>

namespace {

const QString kSelectCanvases = QStringLiteral(
    "SELECT id, name, parameterisation, resolution_w, resolution_h, transition_type, transition_duration_ms, "
    "transition_direction, transition_softness, transition_easing, show_window, always_on_top, enabled, fit_mode "
    "FROM canvas ORDER BY position, id");

const QString kUpsertCanvas = QStringLiteral(
    "INSERT INTO canvas(id, name, parameterisation, resolution_w, resolution_h, transition_type, "
    "transition_duration_ms, transition_direction, transition_softness, transition_easing, show_window, "
    "always_on_top, enabled, fit_mode, position) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, parameterisation = excluded.parameterisation, "
    "resolution_w = excluded.resolution_w, resolution_h = excluded.resolution_h, "
    "transition_type = excluded.transition_type, transition_duration_ms = excluded.transition_duration_ms, "
    "transition_direction = excluded.transition_direction, transition_softness = excluded.transition_softness, "
    "transition_easing = excluded.transition_easing, show_window = excluded.show_window, "
    "always_on_top = excluded.always_on_top, enabled = excluded.enabled, fit_mode = excluded.fit_mode, "
    "position = excluded.position");

const QString kRoleConflicts = QStringLiteral(
    "SELECT l.canvas_id, s.role FROM canvas_leg l JOIN surface_section s ON s.venue_id = l.venue_id "
    "AND s.output_id = l.output_id WHERE l.venue_id = ? GROUP BY l.canvas_id, s.role "
    "HAVING COUNT(DISTINCT s.id) > 1");

const QString kSelectStoredRow = QStringLiteral(
    "SELECT id, name, parameterisation, resolution_w, resolution_h, transition_type, transition_duration_ms, "
    "transition_direction, transition_softness, transition_easing, show_window, always_on_top, enabled, fit_mode, "
    "position FROM canvas WHERE id = ?");

// Whether a stored column already holds what binding this value would store.
// Numbers are compared as numbers: the column's affinity decides whether a
// bound 1.0 is kept as 1 or 1.0, and either way a rewrite keeps the same.
bool sameStored(const QVariant &stored, const QVariant &bound)
{
    if (stored.isNull() || bound.isNull())
        return stored.isNull() && bound.isNull();
    const bool storedText = stored.typeId() == QMetaType::QString;
    if (bound.typeId() == QMetaType::QString)
        return storedText && stored.toString() == bound.toString();
    if (storedText)
        return false;
    if (stored.typeId() == QMetaType::Double || bound.typeId() == QMetaType::Double)
        return stored.toDouble() == bound.toDouble();
    return stored.toLongLong() == bound.toLongLong();
}

// A null QString binds as SQL NULL, which the NOT NULL text columns refuse.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

QString textOf(const QJsonObject &json, QLatin1String key)
{
    return text(json.value(key).toString());
}

} // namespace

CanvasRepository::CanvasRepository(QSqlDatabase db, QList<ImportIssue> *issues)
    : m_db(std::move(db))
    , m_issues(issues)
    , m_venueId(activeVenueId(m_db))
{
}

QList<QJsonObject> CanvasRepository::loadAll() const
{
    QList<QJsonObject> canvases;
    QSqlQuery query(m_db);
    if (!query.exec(kSelectCanvases))
        return canvases;
    while (query.next()) {
        const QString id = query.value(0).toString();
        QJsonObject json{
            {QStringLiteral("canvasId"), id},
            {QStringLiteral("name"), query.value(1).toString()},
            {QStringLiteral("resolutionWidth"), query.value(3).toInt()},
            {QStringLiteral("resolutionHeight"), query.value(4).toInt()},
            {QStringLiteral("transitionType"), query.value(5).toInt()},
            {QStringLiteral("transitionDurationMs"), query.value(6).toInt()},
            {QStringLiteral("transitionDirection"), query.value(7).toInt()},
            {QStringLiteral("transitionSoftness"), query.value(8).toDouble()},
            {QStringLiteral("transitionEasing"), query.value(9).toInt()},
            {QStringLiteral("show"), query.value(10).toBool()},
            {QStringLiteral("alwaysOnTop"), query.value(11).toBool()},
            {QStringLiteral("enabled"), query.value(12).toBool()},
            {QStringLiteral("fitMode"), query.value(13).toInt()},
            {QStringLiteral("legs"), loadLegs(m_db, kCanvasLegs, m_venueId, id)},
        };
        if (!query.isNull(2))
            json.insert(QStringLiteral("kind"), query.value(2).toInt());
        const CanvasIdleContent idle = loadIdle(id);
        if (idle.kind != CanvasIdleContent::None)
            json.insert(QStringLiteral("idle"), idle.toJson());
        canvases.append(json);
    }
    reportRoleConflicts();
    return canvases;
}

CanvasIdleContent CanvasRepository::loadIdle(const QString &canvasId) const
{
    QSqlDatabase db = m_db;
    SqlStatementCache statements(db);
    return loadIdle(statements, canvasId);
}

CanvasIdleContent CanvasRepository::loadIdle(SqlStatementCache &statements, const QString &canvasId) const
{
    CanvasIdleContent idle;
    QSqlQuery *query = statements.prepared(
        QStringLiteral("SELECT kind, media_entry_id, stream_id, backup_kind, backup_media_entry_id, "
                       "backup_stream_id FROM canvas_idle WHERE canvas_id = ?"));
    if (!query)
        return idle;
    query->bindValue(0, canvasId);
    const bool found = query->exec() && query->next();
    if (found) {
        idle.kind = CanvasIdleContent::kindFromWord(query->value(0).toString());
        idle.mediaEntryId = query->value(1).toString();
        idle.streamId = query->value(2).toString();
        idle.backupKind = CanvasIdleContent::kindFromWord(query->value(3).toString());
        idle.backupMediaEntryId = query->value(4).toString();
        idle.backupStreamId = query->value(5).toString();
    }
    query->finish();
    if (!found)
        return idle;

    QSqlQuery *buses =
        statements.prepared(QStringLiteral("SELECT bus_id FROM canvas_idle_bus WHERE canvas_id = ? ORDER BY position"));
    if (buses) {
        buses->bindValue(0, canvasId);
        if (buses->exec()) {
            while (buses->next())
                idle.busIds.append(buses->value(0).toString());
        }
        buses->finish();
    }
    return idle;
}

void CanvasRepository::reportRoleConflicts() const
{
    QSqlQuery query(m_db);
    query.prepare(kRoleConflicts);
    query.addBindValue(m_venueId);
    if (!query.exec())
        return;
    while (query.next()) {
        qCWarning(svlCoreConfig) << "section role" << query.value(1).toString() << "is on more than one leg of canvas"
                                 << query.value(0).toString() << "- content resolves to the first leg's section";
    }
}

bool CanvasRepository::saveIdle(const QString &canvasId, const CanvasIdleContent &idle)
{
    SqlStatementCache statements(m_db);
    return saveIdle(statements, canvasId, idle);
}

bool CanvasRepository::saveIdle(SqlStatementCache &statements, const QString &canvasId,
                                const CanvasIdleContent &idle)
{
    if (!statements.exec(QStringLiteral("DELETE FROM canvas_idle WHERE canvas_id = ?"), {canvasId})
        || !statements.exec(QStringLiteral("DELETE FROM canvas_idle_bus WHERE canvas_id = ?"), {canvasId}))
        return false;
    if (idle.kind < CanvasIdleContent::Image || idle.kind > CanvasIdleContent::Stream)
        return true;

    if (!statements.exec(QStringLiteral("INSERT INTO canvas_idle(canvas_id, kind, media_entry_id, stream_id, "
                                        "backup_kind, backup_media_entry_id, backup_stream_id) "
                                        "VALUES(?, ?, ?, ?, ?, ?, ?)"),
                         {canvasId, CanvasIdleContent::kindWord(idle.kind), text(idle.mediaEntryId),
                          text(idle.streamId), CanvasIdleContent::kindWord(idle.backupKind),
                          text(idle.backupMediaEntryId), text(idle.backupStreamId)}))
        return false;

    QSet<QString> written;
    for (const QString &busId : idle.busIds) {
        if (busId.isEmpty() || written.contains(busId))
            continue;
        if (!statements.exec(QStringLiteral("INSERT INTO canvas_idle_bus(canvas_id, bus_id, position) "
                                            "VALUES(?, ?, ?)"),
                             {canvasId, busId, int(written.size())}))
            return false;
        written.insert(busId);
    }
    return true;
}

bool CanvasRepository::storedAsIs(SqlStatementCache &statements, const QList<QVariant> &row,
                                  const QJsonArray &legs, const CanvasIdleContent &idle) const
{
    QSqlQuery *stored = statements.prepared(kSelectStoredRow);
    if (!stored)
        return false;
    stored->bindValue(0, row.first());
    bool same = stored->exec() && stored->next();
    for (qsizetype i = 0; same && i < row.size(); ++i)
        same = sameStored(stored->value(int(i)), row.at(i));
    stored->finish();
    if (!same)
        return false;

    // Legs as the save would write them. A leg the venue cannot carry is
    // left to the writing path, which drops and records it. The reads go
    // through the save's statement cache: a save compares every canvas.
    const QString id = row.first().toString();
    const QJsonArray storedLegs = loadLegs(statements, kCanvasLegs, m_venueId, id);
    if (storedLegs.size() != legs.size())
        return false;
    for (qsizetype i = 0; i < legs.size(); ++i) {
        const QJsonObject leg = legs.at(i).toObject();
        const QJsonObject kept = storedLegs.at(i).toObject();
        if (leg.value(QLatin1String("physicalOutputId")).toString() != kept.value(QLatin1String("physicalOutputId")).toString()
            || leg.value(QLatin1String("enabled")).toBool(true) != kept.value(QLatin1String("enabled")).toBool()
            || leg.value(QLatin1String("fitMode")).toInt(0) != kept.value(QLatin1String("fitMode")).toInt())
            return false;
    }

    // Idle content as the save would write it: nothing for an unknown kind,
    // the buses without empty ids and repeats.
    CanvasIdleContent written;
    if (idle.kind >= CanvasIdleContent::Image && idle.kind <= CanvasIdleContent::Stream) {
        written = idle;
        written.busIds.clear();
        for (const QString &busId : idle.busIds) {
            if (!busId.isEmpty() && !written.busIds.contains(busId))
                written.busIds.append(busId);
        }
    }
    const CanvasIdleContent current = loadIdle(statements, id);
    return current.kind == written.kind && current.mediaEntryId == text(written.mediaEntryId)
        && current.streamId == text(written.streamId) && current.backupKind == written.backupKind
        && current.backupMediaEntryId == text(written.backupMediaEntryId)
        && current.backupStreamId == text(written.backupStreamId) && current.busIds == written.busIds;
}

bool CanvasRepository::saveAll(const QList<QJsonObject> &canvases)
{
    SqlSavepoint savepoint(m_db);
    if (!savepoint.opened())
        return false;
    // After the savepoint, so that its statements are gone before a rollback.
    SqlStatementCache statements(m_db);
    RefPolicy policy(m_db, m_issues);
    QSet<QString> kept;

    for (const QJsonObject &json : canvases) {
        const QString id = json.value(QLatin1String("canvasId")).toString();
        if (id.isEmpty())
            continue;
        const int position = int(kept.size());
        kept.insert(id);
        const QList<QVariant> row{
            id, textOf(json, QLatin1String("name")), jsonOrNull(json, QStringLiteral("kind")),
             json.value(QLatin1String("resolutionWidth")).toInt(1920),
             json.value(QLatin1String("resolutionHeight")).toInt(1080),
             json.value(QLatin1String("transitionType")).toInt(0),
             json.value(QLatin1String("transitionDurationMs")).toInt(300),
             json.value(QLatin1String("transitionDirection")).toInt(0),
             json.value(QLatin1String("transitionSoftness")).toDouble(0.0),
             json.value(QLatin1String("transitionEasing")).toInt(0), json.value(QLatin1String("show")).toBool(true),
             json.value(QLatin1String("alwaysOnTop")).toBool(false), json.value(QLatin1String("enabled")).toBool(true),
             json.value(QLatin1String("fitMode")).toInt(1), position};
        const QJsonArray legs = json.value(QLatin1String("legs")).toArray();
        const CanvasIdleContent idle = CanvasIdleContent::fromJson(json.value(QLatin1String("idle")).toObject());
        // A stored edit saves every canvas; rewriting the ones it did not
        // touch would only grow the journal and the time the save holds the
        // interface thread.
        if (storedAsIs(statements, row, legs, idle))
            continue;
        if (!statements.exec(kUpsertCanvas, row))
            return false;
        if (!saveLegs(statements, policy, kCanvasLegs, m_venueId, id, legs))
            return false;
        if (!saveIdle(statements, id, idle))
            return false;
    }

    QSqlQuery stored(m_db);
    if (!stored.exec(QStringLiteral("SELECT id FROM canvas")))
        return false;
    QStringList doomed;
    while (stored.next()) {
        const QString id = stored.value(0).toString();
        if (!kept.contains(id))
            doomed.append(id);
    }
    stored.finish();
    for (const QString &id : std::as_const(doomed)) {
        if (!statements.exec(QStringLiteral("DELETE FROM canvas WHERE id = ?"), {id}))
            return false;
    }
    return savepoint.commit();
}

QSet<QString> CanvasRepository::patchedInOtherVenues() const
{
    QSet<QString> ids;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT DISTINCT canvas_id FROM canvas_leg WHERE venue_id <> ?"));
    query.addBindValue(m_venueId);
    if (!query.exec())
        return ids;
    while (query.next())
        ids.insert(query.value(0).toString());
    return ids;
}

QList<OtherVenueLegs> CanvasRepository::legsInOtherVenues(const QString &canvasId) const
{
    return loadLegsInOtherVenues(m_db, kCanvasLegs, m_venueId, canvasId);
}
