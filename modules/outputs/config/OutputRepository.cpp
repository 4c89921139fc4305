#include "modules/outputs/config/OutputRepository.h"

#include "modules/core/persistence/ArenaSettings.h"
#include "modules/outputs/models/SurfaceSection.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

// Runs a read with bound values; a failure yields no rows.
QSqlQuery select(const QSqlDatabase &db, const QString &sql, const QList<QVariant> &values)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (query.prepare(sql)) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        query.exec();
    }
    return query;
}

void putIntIfNotNull(QJsonObject &object, const char *key, const QVariant &value)
{
    if (!value.isNull())
        object.insert(QLatin1String(key), value.toInt());
}

} // namespace

OutputRepository::OutputRepository(QSqlDatabase db, QList<ImportIssue> *issues)
    : m_db(std::move(db))
    , m_issues(issues)
    , m_venueId(activeVenueId(m_db))
{
}

QList<QJsonObject> OutputRepository::loadSyncGroups() const
{
    QList<QJsonObject> groups;
    QSqlQuery query = select(m_db, QStringLiteral("SELECT id, name FROM sync_group WHERE venue_id = ? ORDER BY position, id"),
                             {m_venueId});
    while (query.next())
        groups.append({{QStringLiteral("id"), query.value(0).toString()}, {QStringLiteral("name"), query.value(1).toString()}});
    return groups;
}

QList<QJsonObject> OutputRepository::loadOutputs() const
{
    QList<QJsonObject> outputs;
    QSqlQuery query = select(
        m_db,
        QStringLiteral("SELECT o.id, o.label, o.kind, o.sync_group_id, o.latency_offset_ns, a.address FROM output o "
                       "LEFT JOIN output_assignment a ON a.venue_id = o.venue_id AND a.output_id = o.id "
                       "WHERE o.venue_id = ? ORDER BY o.position, o.id"),
        {m_venueId});
    while (query.next()) {
        const QString id = query.value(0).toString();
        const int kind = query.value(2).toInt();
        QJsonObject output{{QStringLiteral("outputId"), id},
                           {QStringLiteral("label"), query.value(1).toString()},
                           {QStringLiteral("kind"), kind},
                           {QStringLiteral("address"), query.value(5).toString()},
                           {QStringLiteral("latencyOffsetNs"), query.value(4).toDouble()},
                           {QStringLiteral("syncGroupId"), query.value(3).toString()}};
        const QList<QVariant> key{m_venueId, id};
        switch (kind) {
        case 0: {
            QSqlQuery row = select(m_db,
                                   QStringLiteral("SELECT raster_w, raster_h, rate_num, rate_den, pos_x, pos_y, windowed, "
                                                  "always_on_top FROM output_display WHERE venue_id = ? AND output_id = ?"),
                                   key);
            if (row.next()) {
                QJsonObject display{{QStringLiteral("posX"), row.value(4).toInt()},
                                    {QStringLiteral("posY"), row.value(5).toInt()}};
                if (row.value(6).toInt() != 0)
                    display.insert(QStringLiteral("windowed"), true);
                if (row.value(7).toInt() != 0)
                    display.insert(QStringLiteral("alwaysOnTop"), true);
                putIntIfNotNull(display, "rasterW", row.value(0));
                putIntIfNotNull(display, "rasterH", row.value(1));
                putIntIfNotNull(display, "rateNum", row.value(2));
                putIntIfNotNull(display, "rateDen", row.value(3));
                output.insert(QStringLiteral("display"), display);
            }
            break;
        }
        case 1: {
            const QJsonObject surface = loadSurface(id);
            if (!surface.isEmpty())
                output.insert(QStringLiteral("surface"), surface);
            break;
        }
        case 2: {
            QSqlQuery row = select(
                m_db, QStringLiteral("SELECT rate_num, rate_den FROM output_ndi WHERE venue_id = ? AND output_id = ?"), key);
            if (row.next())
                output.insert(QStringLiteral("ndi"), QJsonObject{{QStringLiteral("rateNum"), row.value(0).toInt()},
                                                                 {QStringLiteral("rateDen"), row.value(1).toInt()}});
            break;
        }
        case 3: {
            QSqlQuery row =
                select(m_db, QStringLiteral("SELECT backend FROM output_audio WHERE venue_id = ? AND output_id = ?"), key);
            if (row.next())
                output.insert(QStringLiteral("audio"), QJsonObject{{QStringLiteral("backend"), row.value(0).toInt()}});
            break;
        }
        default:
            break;
        }
        outputs.append(output);
    }
    return outputs;
}

// Empty when the surface has no row of its own.
QJsonObject OutputRepository::loadSurface(const QString &outputId) const
{
    const QList<QVariant> key{m_venueId, outputId};
    QSqlQuery row = select(
        m_db,
        QStringLiteral("SELECT parameterisation, cabinet_pixel_w, cabinet_pixel_h, cabinet_pitch_mm, "
                       "fold_cabinets_per_row, fold_rows, fold_origin_x, fold_origin_y, fold_raster_w, fold_raster_h, "
                       "cabinets_wide, cabinets_high FROM output_surface WHERE venue_id = ? AND output_id = ?"),
        key);
    if (!row.next())
        return {};

    QJsonArray sections;
    qint64 sum = 0;
    qint64 tallest = 1;
    QSqlQuery query = select(
        m_db,
        QStringLiteral("SELECT id, role, tiles_wide, tiles_high FROM surface_section WHERE venue_id = ? AND output_id = ? "
                       "ORDER BY position"),
        key);
    while (query.next()) {
        const int tilesWide = query.value(2).toInt();
        const int tilesHigh = query.value(3).toInt();
        sections.append(QJsonObject{{QStringLiteral("id"), query.value(0).toString()},
                                    {QStringLiteral("role"), query.value(1).toString()},
                                    {QStringLiteral("tilesWide"), tilesWide},
                                    {QStringLiteral("tilesHigh"), tilesHigh}});
        sum += tilesWide;
        tallest = std::max<qint64>(tallest, tilesHigh);
    }
    const qint64 rest = row.value(10).toLongLong() - sum;
    const qint64 high = row.value(11).toLongLong();
    if (rest > 0 || tallest < high)
        sections.append(QJsonObject{{QStringLiteral("id"), QLatin1String(kUnassignedRunId)},
                                    {QStringLiteral("role"), QStringLiteral("")},
                                    {QStringLiteral("tilesWide"), qint64(std::max<qint64>(rest, 0))},
                                    {QStringLiteral("tilesHigh"), qint64(std::max(high, tallest))}});

    QJsonObject surface{
        {QStringLiteral("parameterisation"), row.value(0).toInt()},
        {QStringLiteral("geometry"),
         QJsonObject{{QStringLiteral("cabinet"), QJsonObject{{QStringLiteral("pixelW"), row.value(1).toInt()},
                                                             {QStringLiteral("pixelH"), row.value(2).toInt()},
                                                             {QStringLiteral("pitchMm"), row.value(3).toDouble()}}},
                     {QStringLiteral("sections"), sections}}}};
    if (!row.value(4).isNull())
        surface.insert(QStringLiteral("fold"), QJsonObject{{QStringLiteral("cabinetsPerRow"), row.value(4).toInt()},
                                                           {QStringLiteral("rows"), row.value(5).toInt()},
                                                           {QStringLiteral("originX"), row.value(6).toInt()},
                                                           {QStringLiteral("originY"), row.value(7).toInt()},
                                                           {QStringLiteral("rasterW"), row.value(8).toInt()},
                                                           {QStringLiteral("rasterH"), row.value(9).toInt()}});
    return surface;
}
