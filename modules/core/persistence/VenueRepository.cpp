#include "modules/core/persistence/VenueRepository.h"

#include "modules/core/config/NewId.h"
#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/persistence/SqlExec.h"
#include "modules/core/persistence/SqlSavepoint.h"
#include "modules/core/persistence/VenueDocument.h"
#include "modules/core/persistence/VenueRows.h"

#include <utility>

using namespace venuerows;

namespace {

// The store writes CURRENT_TIMESTAMP: UTC clock time without a zone. Parsed
// in parts so that no local-time rule (a skipped hour) can touch it.
QDateTime storedUtc(const QString &text)
{
    if (text.size() != 19 || text.at(10) != QLatin1Char(' '))
        return {};
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

VenueRepository::VenueRepository(QSqlDatabase db, AttachedNow attachedNow)
    : m_db(std::move(db))
    , m_attachedNow(std::move(attachedNow))
{
}

QStringList VenueRepository::venueTables()
{
    return venuerows::venueTables();
}

QList<VenueInfo> VenueRepository::list() const
{
    const QString activeId = activeVenueId(m_db);
    const QList<Row> rows =
        select(m_db,
               QStringLiteral("SELECT id, name, last_used_at, "
                              "(SELECT COUNT(*) FROM output o WHERE o.venue_id = v.id) AS outputs "
                              "FROM venue v ORDER BY created_at, rowid"),
               {});

    QList<VenueInfo> venues;
    venues.reserve(rows.size());
    for (const Row &row : rows) {
        VenueInfo info;
        info.id = row.value(QStringLiteral("id")).toString();
        info.name = row.value(QStringLiteral("name")).toString();
        info.outputCount = row.value(QStringLiteral("outputs")).toInt();
        info.active = info.id == activeId;
        info.lastUsed = storedUtc(row.value(QStringLiteral("last_used_at")).toString());

        if (m_attachedNow) {
            const QList<Row> outputs =
                select(m_db,
                       QStringLiteral("SELECT o.kind, a.address FROM output o LEFT JOIN output_assignment a "
                                      "ON a.venue_id = o.venue_id AND a.output_id = o.id WHERE o.venue_id = ?"),
                       {info.id});
            for (const Row &output : outputs) {
                if (m_attachedNow(output.value(QStringLiteral("kind")).toInt(),
                                  output.value(QStringLiteral("address")).toString()))
                    ++info.attachedCount;
            }
        }
        venues.append(info);
    }
    return venues;
}

QString VenueRepository::create(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    return seedVenue(m_db, trimmed);
}

bool VenueRepository::rename(const QString &id, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !venueExists(m_db, id))
        return false;
    return execBound(m_db, QStringLiteral("UPDATE venue SET name = ? WHERE id = ?"), {trimmed, id});
}

QString VenueRepository::duplicate(const QString &id)
{
    const QList<Row> source = select(m_db, QStringLiteral("SELECT * FROM venue WHERE id = ?"), {id});
    if (source.isEmpty())
        return {};

    SqlSavepoint savepoint(m_db);
    const QString copyId = newId();
    const QString copyName = QStringLiteral("%1 copy").arg(source.first().value(QStringLiteral("name")).toString());
    if (!savepoint.opened())
        return {};

    if (!execBound(m_db, QStringLiteral("INSERT INTO venue(id, name) VALUES(?, ?)"), {copyId, copyName})
        || !copyVenueSettings(m_db, source.first(), copyId))
        return {};

    Remap remap;
    for (const QString &table : venueTables()) {
        for (Row row : venueRows(m_db, table, id)) {
            remapRow(table, row, copyId, remap);
            if (!insertRow(m_db, table, row))
                return {};
        }
    }

    // The copy is a new set-up until it is recognised on some hardware.
    if (!execBound(m_db, QStringLiteral("UPDATE venue SET hardware_fingerprint = NULL WHERE id = ?"), {copyId})
        || !savepoint.commit())
        return {};
    return copyId;
}

bool VenueRepository::remove(const QString &id, const StreamIdsReleased &released)
{
    if (id.isEmpty() || id == activeVenueId(m_db) || !venueExists(m_db, id))
        return false;

    QStringList releasedIds;
    {
        SqlSavepoint savepoint(m_db);
        if (!savepoint.opened())
            return false;

        // Passphrases are keyed by stream id alone, and copies keep stream
        // ids: only ids no other venue has lose their owner here. Read before
        // the rows go; a failed read fails the removal rather than leave
        // secrets nobody can name.
        bool read = false;
        const QList<Row> orphans =
            select(m_db,
                   QStringLiteral("SELECT id FROM stream WHERE venue_id = ? "
                                  "AND id NOT IN (SELECT id FROM stream WHERE venue_id <> ?) ORDER BY rowid"),
                   {id, id}, &read);
        if (!read)
            return false;
        for (const Row &row : orphans)
            releasedIds << row.value(QStringLiteral("id")).toString();

        const QStringList tables = venueTables();
        for (auto table = tables.crbegin(); table != tables.crend(); ++table) {
            if (!execBound(m_db, QStringLiteral("DELETE FROM %1 WHERE venue_id = ?").arg(*table), {id}))
                return false;
        }
        if (!execBound(m_db, QStringLiteral("DELETE FROM venue WHERE id = ?"), {id}) || !savepoint.commit())
            return false;
    }

    if (released && !releasedIds.isEmpty())
        released(releasedIds);
    return true;
}

bool VenueRepository::setActive(const QString &id)
{
    if (!venueExists(m_db, id))
        return false;
    SqlSavepoint savepoint(m_db);
    if (!savepoint.opened())
        return false;
    return execBound(m_db, QStringLiteral("UPDATE arena_settings SET active_venue_id = ? WHERE id = 1"), {id})
           && execBound(m_db, QStringLiteral("UPDATE venue SET last_used_at = CURRENT_TIMESTAMP WHERE id = ?"), {id})
           && savepoint.commit();
}

QString VenueRepository::matchingVenueId(const QString &fingerprint) const
{
    if (fingerprint.isEmpty())
        return {};
    // NULLs sort last in descending order: never-used venues come after
    // every used one.
    const QList<Row> rows = select(m_db,
                                   QStringLiteral("SELECT id FROM venue WHERE hardware_fingerprint = ? "
                                                  "ORDER BY last_used_at DESC, rowid LIMIT 1"),
                                   {fingerprint});
    return rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("id")).toString();
}

bool VenueRepository::setHardwareFingerprint(const QString &id, const QString &fingerprint)
{
    if (!venueExists(m_db, id))
        return false;
    const QVariant value = fingerprint.isEmpty() ? QVariant() : QVariant(fingerprint);
    return execBound(m_db, QStringLiteral("UPDATE venue SET hardware_fingerprint = ? WHERE id = ?"), {value, id});
}

QByteArray VenueRepository::exportJson(const QString &id) const
{
    return venuedocument::exportVenue(m_db, id);
}

QString VenueRepository::importJson(const QByteArray &json, QStringList *warnings)
{
    return venuedocument::importVenue(m_db, json, warnings);
}

VenueClock VenueRepository::clock(const QString &id) const
{
    const QList<Row> rows =
        select(m_db, QStringLiteral("SELECT clock_mode, clock_device_id FROM venue WHERE id = ?"), {id});
    if (rows.isEmpty())
        return {};
    return {venueClockMode(rows.first().value(QStringLiteral("clock_mode")).toString()),
            rows.first().value(QStringLiteral("clock_device_id")).toString()};
}

bool VenueRepository::setClock(const QString &id, const VenueClock &clock)
{
    if (!venueExists(m_db, id))
        return false;
    // Never NULL: the column is NOT NULL DEFAULT ''.
    const QString deviceId = clock.deviceId.isNull() ? QString(QLatin1String("")) : clock.deviceId;
    return execBound(m_db, QStringLiteral("UPDATE venue SET clock_mode = ?, clock_device_id = ? WHERE id = ?"),
                     {venueClockMode(clock.mode), deviceId, id});
}
