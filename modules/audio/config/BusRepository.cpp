#include "modules/audio/config/BusRepository.h"

#include "modules/audio/config/BusLegs.h"
#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/persistence/OutputLegs.h"
#include "modules/core/persistence/RefPolicy.h"
#include "modules/core/persistence/SqlExec.h"
#include "modules/core/persistence/SqlSavepoint.h"

#include "modules/audio/config/AudioConfigLogging.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The number of a new bus is the larger of "after the highest in use" and the
// counter, so numbers of deleted buses are never handed out again. Position
// and number are set only on insert.
const QString kUpsertBus = QStringLiteral(
    "INSERT INTO bus(id, name, eq_enabled, eq_gains, master_volume, mono_summing, pfl, number, position) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, "
    "COALESCE(?, MAX((SELECT COALESCE(MAX(number) + 1, 1) FROM bus), "
    "COALESCE((SELECT next FROM bus_number_counter), 1))), "
    "(SELECT COALESCE(MAX(position), -1) + 1 FROM bus)) "
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, eq_enabled = excluded.eq_enabled, "
    "eq_gains = excluded.eq_gains, master_volume = excluded.master_volume, "
    "mono_summing = excluded.mono_summing, pfl = excluded.pfl");

const QString kAdvanceCounter = QStringLiteral(
    "INSERT INTO bus_number_counter(id, next) SELECT 1, number + 1 FROM bus WHERE id = ? "
    "ON CONFLICT(id) DO UPDATE SET next = MAX(next, excluded.next)");

// A missing key must bind as the empty text: a null QString binds as SQL
// NULL, which the NOT NULL text columns refuse.
QString textOf(const QJsonObject &bus, QLatin1String key)
{
    const QString text = bus.value(key).toString();
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

BusRepository::BusRepository(QSqlDatabase db, QList<ImportIssue> *issues)
    : m_db(std::move(db))
    , m_issues(issues)
    , m_venueId(activeVenueId(m_db))
{
}

bool BusRepository::save(const QJsonObject &bus)
{
    const QString id = bus.value(QLatin1String("id")).toString();
    if (id.isEmpty())
        return false;

    SqlSavepoint savepoint(m_db);
    if (!savepoint.opened())
        return false;

    const bool upserted = execBound(m_db, kUpsertBus,
                                    {id, textOf(bus, QLatin1String("name")),
                                     bus.value(QLatin1String("eqEnabled")).toBool(true),
                                     textOf(bus, QLatin1String("eqConfig")),
                                     bus.value(QLatin1String("masterVolume")).toDouble(0.0),
                                     bus.value(QLatin1String("monoSumming")).toBool(false),
                                     bus.value(QLatin1String("pfl")).toBool(false),
                                     jsonOrNull(bus, QStringLiteral("number"))});
    if (!upserted || !execBound(m_db, kAdvanceCounter, {id}))
        return false;

    RefPolicy policy(m_db, m_issues);
    if (!saveLegs(m_db, policy, kBusLegs, m_venueId, id, bus.value(QLatin1String("legs")).toArray()))
        return false;
    return savepoint.commit();
}

QList<QJsonObject> BusRepository::loadAll() const
{
    QList<QJsonObject> buses;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT id, name, eq_enabled, eq_gains, master_volume, mono_summing, pfl, number "
                                   "FROM bus ORDER BY position, id"))) {
        qCWarning(svlAudioConfig) << "Loading buses failed:" << query.lastError().text();
        return buses;
    }
    while (query.next()) {
        const QString id = query.value(0).toString();
        QJsonObject bus{
            {QStringLiteral("id"), id},
            {QStringLiteral("name"), query.value(1).toString()},
            {QStringLiteral("eqEnabled"), query.value(2).toBool()},
            {QStringLiteral("eqConfig"), query.value(3).toString()},
            {QStringLiteral("masterVolume"), query.value(4).toDouble()},
            {QStringLiteral("monoSumming"), query.value(5).toBool()},
            {QStringLiteral("pfl"), query.value(6).toBool()},
            {QStringLiteral("legs"), loadLegs(m_db, kBusLegs, m_venueId, id)},
        };
        if (!query.isNull(7))
            bus.insert(QStringLiteral("number"), query.value(7).toInt());
        buses.append(bus);
    }
    return buses;
}

bool BusRepository::remove(const QString &id)
{
    return execBound(m_db, QStringLiteral("DELETE FROM bus WHERE id = ?"), {id});
}

std::int32_t BusRepository::numberOf(const QString &id) const
{
    QSqlQuery query(m_db);
    if (!query.prepare(QStringLiteral("SELECT number FROM bus WHERE id = ?")))
        return 0;
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return 0;
    return query.value(0).toInt();
}

QList<OtherVenueLegs> BusRepository::legsInOtherVenues(const QString &id) const
{
    return loadLegsInOtherVenues(m_db, kBusLegs, m_venueId, id);
}
