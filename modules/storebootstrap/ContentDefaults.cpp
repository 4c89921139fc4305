#include "modules/storebootstrap/ContentDefaults.h"

#include "modules/audio/config/BusRepository.h"
#include "modules/core/config/NewId.h"
#include "modules/core/logging/CoreLogging.h"
#include "modules/core/persistence/SqlSavepoint.h"
#include "modules/hotbuttons/config/HotButtonRepository.h"
#include "modules/hotbuttons/models/PageData.h"
#include "modules/sequence/config/SequenceRepository.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <array>
#include <memory>
#include <optional>

namespace {

constexpr int kDefaultFadeMs = 800;

// Fixed names only: they are spliced into the emptiness test.
enum Table { Grid, Pages, Buses, SequenceSettings, TableCount };
const std::array<QString, TableCount> kTables{
    QStringLiteral("hot_button_grid"),
    QStringLiteral("hot_button_page"),
    QStringLiteral("bus"),
    QStringLiteral("sequence_settings"),
};

std::optional<bool> isEmpty(const QSqlDatabase &arena, const QString &table)
{
    QSqlQuery query(arena);
    if (!query.exec(QStringLiteral("SELECT NOT EXISTS(SELECT 1 FROM %1)").arg(table)) || !query.next()) {
        qCWarning(svlCoreConfig) << "content defaults: cannot read" << table << query.lastError().text();
        return std::nullopt;
    }
    return query.value(0).toBool();
}

// A new bus's JSON form: a fresh id, the equaliser on, everything else off or
// empty, no number yet (the repository hands out the next one).
QJsonObject newBusJson(const QString &name, bool pfl)
{
    return {
        {QStringLiteral("id"), newId()},
        {QStringLiteral("name"), name},
        {QStringLiteral("eqEnabled"), true},
        {QStringLiteral("eqConfig"), QString()},
        {QStringLiteral("masterVolume"), 0.0},
        {QStringLiteral("monoSumming"), false},
        {QStringLiteral("pfl"), pfl},
        {QStringLiteral("legs"), QJsonArray()},
    };
}

bool seedBuses(QSqlDatabase &arena)
{
    BusRepository buses(arena, nullptr);
    return buses.save(newBusJson(QStringLiteral("Default Bus"), false))
           && buses.save(newBusJson(QStringLiteral("PFL Bus"), true));
}

} // namespace

bool seedContentDefaults(QSqlDatabase &arena)
{
    SqlSavepoint savepoint(arena);
    if (!savepoint.opened())
        return false;

    // Every test first: a store that cannot be read gets nothing at all.
    std::array<bool, TableCount> empty{};
    bool readable = true;
    for (int table = 0; table < TableCount; ++table) {
        const std::optional<bool> answer = isEmpty(arena, kTables[table]);
        readable = readable && answer.has_value();
        empty[table] = answer.value_or(false);
    }
    if (!readable)
        return false;

    HotButtonRepository hotButtons(arena, nullptr, nullptr);
    const std::unique_ptr<PageData> firstPage(PageData::fromJson({{QStringLiteral("id"), 1}}, nullptr));
    if (empty[Grid] && !hotButtons.saveGrid(QJsonObject()))
        return false;
    if (empty[Pages] && !hotButtons.savePages({firstPage->toJson()}))
        return false;
    if (empty[Buses] && !seedBuses(arena))
        return false;
    if (empty[SequenceSettings]
        && !SequenceRepository(arena, nullptr, nullptr).saveDefaultFadeMs(kDefaultFadeMs))
        return false;
    return savepoint.commit();
}
