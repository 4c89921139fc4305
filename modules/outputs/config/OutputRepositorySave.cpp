// Writing the venue's outputs and sync groups: one savepoint per save, rows
// no longer listed deleted, LED sections rewritten, role renames carried on.

#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/persistence/RefPolicy.h"
#include "modules/core/persistence/SectionRoles.h"
#include "modules/core/persistence/SqlExec.h"
#include "modules/core/persistence/SqlSavepoint.h"
#include "modules/outputs/config/OutputRepository.h"
#include "modules/outputs/models/PhysicalOutput.h"
#include "modules/outputs/models/SurfaceSection.h"
#include "modules/outputs/models/SyncGroup.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>

namespace {

// A missing key must bind as the empty text: a null QString binds as SQL
// NULL, which the NOT NULL text columns refuse.
QString textOf(const QJsonObject &object, QLatin1String key)
{
    const QString text = object.value(key).toString();
    return text.isNull() ? QStringLiteral("") : text;
}

int intOf(const QJsonObject &object, QLatin1String key, int fallback)
{
    return object.value(key).toInt(fallback);
}

QStringList idsOf(const QSqlDatabase &db, const QString &sql, const QString &venueId)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    QStringList ids;
    if (!query.prepare(sql))
        return ids;
    query.addBindValue(venueId);
    if (!query.exec())
        return ids;
    while (query.next())
        ids.append(query.value(0).toString());
    return ids;
}

const QString kHouse = QString::fromLatin1(SyncGroup::kHouseId);

} // namespace

bool OutputRepository::saveAll(const QList<QJsonObject> &outputs, const QList<QJsonObject> &syncGroups)
{
    SqlSavepoint savepoint(m_db);
    if (!savepoint.opened())
        return false;

    QSet<QString> known{kHouse};
    for (int k = 0; k < syncGroups.size(); ++k) {
        const QString id = syncGroups.at(k).value(QLatin1String("id")).toString();
        if (id.isEmpty())
            return false;
        if (!execBound(m_db,
                       QStringLiteral("INSERT INTO sync_group(venue_id, id, name, position) VALUES(?, ?, ?, ?) "
                                      "ON CONFLICT(venue_id, id) DO UPDATE SET name = excluded.name, "
                                      "position = excluded.position"),
                       {m_venueId, id, textOf(syncGroups.at(k), QLatin1String("name")), k}))
            return false;
        known.insert(id);
    }

    RefPolicy policy(m_db, m_issues);
    QSet<QString> saved;
    for (int k = 0; k < outputs.size(); ++k) {
        if (!saveOne(outputs.at(k), k, policy, known))
            return false;
        saved.insert(outputs.at(k).value(QLatin1String("outputId")).toString());
    }

    for (const QString &id : idsOf(m_db, QStringLiteral("SELECT id FROM output WHERE venue_id = ?"), m_venueId)) {
        if (!saved.contains(id)
            && !execBound(m_db, QStringLiteral("DELETE FROM output WHERE venue_id = ? AND id = ?"), {m_venueId, id}))
            return false;
    }
    for (const QString &id : idsOf(m_db, QStringLiteral("SELECT id FROM sync_group WHERE venue_id = ?"), m_venueId)) {
        if (!known.contains(id)
            && !execBound(m_db, QStringLiteral("DELETE FROM sync_group WHERE venue_id = ? AND id = ?"), {m_venueId, id}))
            return false;
    }
    return savepoint.commit();
}

bool OutputRepository::saveOne(const QJsonObject &output, int position, RefPolicy &policy,
                               const QSet<QString> &syncGroupIds)
{
    const QString id = output.value(QLatin1String("outputId")).toString();
    if (id.isEmpty())
        return true;
    QString group = output.value(QLatin1String("syncGroupId")).toString();
    if (group.isEmpty())
        group = kHouse;
    if (!syncGroupIds.contains(group)) {
        policy.record(QStringLiteral("output"), id, QStringLiteral("syncGroupId"), kHouse);
        group = kHouse;
    }
    const int kind = intOf(output, QLatin1String("kind"), 0);
    const qint64 latency = latencyOffsetFromDouble(output.value(QLatin1String("latencyOffsetNs")).toDouble(0.0));

    const bool written =
        execBound(m_db,
                  QStringLiteral("INSERT INTO output(venue_id, id, label, kind, sync_group_id, latency_offset_ns, "
                                 "position) VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(venue_id, id) DO UPDATE SET "
                                 "label = excluded.label, kind = excluded.kind, sync_group_id = excluded.sync_group_id, "
                                 "latency_offset_ns = excluded.latency_offset_ns, position = excluded.position"),
                  {m_venueId, id, textOf(output, QLatin1String("label")), kind, group, latency, position})
        && execBound(m_db,
                     QStringLiteral("INSERT INTO output_assignment(venue_id, output_id, play_server_id, address) "
                                    "VALUES(?, ?, ?, ?) ON CONFLICT(venue_id, output_id) DO UPDATE SET "
                                    "address = excluded.address"),
                     {m_venueId, id, localPlayServerId(m_db), textOf(output, QLatin1String("address"))});
    if (!written)
        return false;

    for (const char *table : {"output_display", "output_surface", "output_ndi", "output_audio"}) {
        if (!execBound(m_db,
                       QStringLiteral("DELETE FROM %1 WHERE venue_id = ? AND output_id = ?").arg(QLatin1String(table)),
                       {m_venueId, id}))
            return false;
    }

    switch (kind) {
    case 0: {
        const QJsonObject display = output.value(QLatin1String("display")).toObject();
        return execBound(
            m_db,
            QStringLiteral("INSERT INTO output_display(venue_id, output_id, raster_w, raster_h, rate_num, rate_den, "
                           "pos_x, pos_y, windowed, always_on_top) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {m_venueId, id, jsonOrNull(display, QStringLiteral("rasterW")), jsonOrNull(display, QStringLiteral("rasterH")),
             jsonOrNull(display, QStringLiteral("rateNum")), jsonOrNull(display, QStringLiteral("rateDen")),
             intOf(display, QLatin1String("posX"), 0), intOf(display, QLatin1String("posY"), 0),
             display.value(QLatin1String("windowed")).toBool(false) ? 1 : 0,
             display.value(QLatin1String("alwaysOnTop")).toBool(false) ? 1 : 0});
    }
    case 1:
        return saveSurface(id, output);
    case 2: {
        const QJsonObject ndi = output.value(QLatin1String("ndi")).toObject();
        return execBound(m_db,
                         QStringLiteral("INSERT INTO output_ndi(venue_id, output_id, rate_num, rate_den) VALUES(?, ?, ?, ?)"),
                         {m_venueId, id, intOf(ndi, QLatin1String("rateNum"), 60), intOf(ndi, QLatin1String("rateDen"), 1)});
    }
    case 3: {
        const QJsonObject audio = output.value(QLatin1String("audio")).toObject();
        return execBound(m_db, QStringLiteral("INSERT INTO output_audio(venue_id, output_id, backend) VALUES(?, ?, ?)"),
                         {m_venueId, id, intOf(audio, QLatin1String("backend"), 0)});
    }
    default:
        return true;
    }
}

bool OutputRepository::saveSurface(const QString &outputId, const QJsonObject &output)
{
    const QJsonObject surface = output.value(QLatin1String("surface")).toObject();
    const QJsonObject geometry = surface.value(QLatin1String("geometry")).toObject();
    const QJsonObject cabinet = geometry.value(QLatin1String("cabinet")).toObject();
    const bool hasFold = surface.contains(QLatin1String("fold"));
    const QJsonObject fold = surface.value(QLatin1String("fold")).toObject();

    // The unassigned run is stored only as the surface's size in cabinets.
    qint64 wide = 0;
    qint64 high = 1;
    QJsonArray real;
    for (const QJsonValue &value : geometry.value(QLatin1String("sections")).toArray()) {
        const QJsonObject section = value.toObject();
        const int tilesHigh = intOf(section, QLatin1String("tilesHigh"), 1);
        wide += intOf(section, QLatin1String("tilesWide"), 0);
        high = std::max<qint64>(high, tilesHigh);
        if (section.value(QLatin1String("id")).toString() == QLatin1String(kUnassignedRunId))
            high = std::max(1, tilesHigh);
        else
            real.append(section);
    }

    QList<QVariant> foldValues;
    for (const char *key : {"cabinetsPerRow", "rows", "originX", "originY", "rasterW", "rasterH"})
        foldValues.append(hasFold ? QVariant(intOf(fold, QLatin1String(key), 0)) : QVariant());

    QList<QVariant> values{m_venueId,
                           outputId,
                           intOf(surface, QLatin1String("parameterisation"), 0),
                           intOf(cabinet, QLatin1String("pixelW"), 0),
                           intOf(cabinet, QLatin1String("pixelH"), 0),
                           cabinet.value(QLatin1String("pitchMm")).toDouble(0.0)};
    values.append(foldValues);
    values.append(wide);
    values.append(high);
    if (!execBound(m_db,
                   QStringLiteral("INSERT INTO output_surface(venue_id, output_id, parameterisation, cabinet_pixel_w, "
                                  "cabinet_pixel_h, cabinet_pitch_mm, fold_cabinets_per_row, fold_rows, fold_origin_x, "
                                  "fold_origin_y, fold_raster_w, fold_raster_h, cabinets_wide, cabinets_high) "
                                  "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   values))
        return false;
    return saveSections(outputId, real);
}

bool OutputRepository::saveSections(const QString &outputId, const QJsonArray &sections)
{
    QHash<QString, QString> stored;
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (query.prepare(QStringLiteral("SELECT id, role FROM surface_section WHERE venue_id = ? AND output_id = ?"))) {
            query.addBindValue(m_venueId);
            query.addBindValue(outputId);
            if (query.exec()) {
                while (query.next())
                    stored.insert(query.value(0).toString(), query.value(1).toString());
            }
        }
    }

    QList<QString> roles;
    for (const QJsonValue &value : sections)
        roles.append(value.toObject().value(QLatin1String("role")).toString());
    const QList<QString> repaired = repairSectionRoles(roles);

    if (!execBound(m_db, QStringLiteral("DELETE FROM surface_section WHERE venue_id = ? AND output_id = ?"),
                   {m_venueId, outputId}))
        return false;

    QList<std::pair<QString, QString>> renames;
    for (int i = 0; i < sections.size(); ++i) {
        const QJsonObject section = sections.at(i).toObject();
        const QString id = section.value(QLatin1String("id")).toString();
        const auto old = stored.constFind(id);
        if (old != stored.constEnd() && old.value() != repaired.at(i))
            renames.append({old.value(), repaired.at(i)});
        if (!execBound(m_db,
                       QStringLiteral("INSERT INTO surface_section(id, venue_id, output_id, position, role, tiles_wide, "
                                      "tiles_high) VALUES(?, ?, ?, ?, ?, ?, ?)"),
                       {id, m_venueId, outputId, i, repaired.at(i), intOf(section, QLatin1String("tilesWide"), 0),
                        intOf(section, QLatin1String("tilesHigh"), 1)}))
            return false;
    }
    return cascadeRoleRenames(outputId, renames);
}

bool OutputRepository::cascadeRoleRenames(const QString &outputId, const QList<std::pair<QString, QString>> &renames)
{
    if (renames.isEmpty())
        return true;
    const QString canvases = QStringLiteral("SELECT canvas_id FROM canvas_leg WHERE venue_id = ? AND output_id = ?");
    const QList<std::pair<QString, QString>> tables{
        {QStringLiteral("rotation_item"), QStringLiteral("rotation_id IN (SELECT id FROM rotation WHERE canvas_id IN (%1))")},
        {QStringLiteral("hot_button_source_target"), QStringLiteral("canvas_id IN (%1)")},
        {QStringLiteral("sequence_target"), QStringLiteral("canvas_id IN (%1)")},
        {QStringLiteral("clip"), QStringLiteral("canvas_id IN (%1)")},
    };
    // Through markers, so that an exchange of two roles or a chain of renames
    // moves every row exactly one step.
    const auto marker = [](qsizetype i) { return QChar(0x0001) + QStringLiteral("rename:") + QString::number(i); };
    for (const auto &[table, condition] : tables) {
        const QString sql = QStringLiteral("UPDATE %1 SET section_role = ? WHERE section_role = ? AND %2")
                                .arg(table, condition.arg(canvases));
        for (qsizetype i = 0; i < renames.size(); ++i) {
            if (!execBound(m_db, sql, {marker(i), renames.at(i).first, m_venueId, outputId}))
                return false;
        }
        for (qsizetype j = 0; j < renames.size(); ++j) {
            if (!execBound(m_db, sql, {renames.at(j).second, marker(j), m_venueId, outputId}))
                return false;
        }
    }
    return true;
}

bool OutputRepository::remove(const QString &outputId)
{
    return execBound(m_db, QStringLiteral("DELETE FROM output WHERE venue_id = ? AND id = ?"), {m_venueId, outputId});
}
