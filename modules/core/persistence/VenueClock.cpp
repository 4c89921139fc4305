#include "modules/core/persistence/VenueClock.h"

#include "modules/core/persistence/DirectorSettings.h"
#include "modules/core/persistence/SqlExec.h"
#include "modules/core/persistence/SqlSavepoint.h"
#include "modules/core/persistence/VenueRows.h"

#include <QSqlDatabase>

namespace {

const QString kModeKey = QStringLiteral("audioClock.mode");
const QString kDeviceKey = QStringLiteral("audioClock.deviceId");
const QString kLegacyImportedKey = QStringLiteral("legacyImported");

} // namespace

QString venueClockMode(const QString &mode)
{
    if (mode == QLatin1String("internal") || mode == QLatin1String("device"))
        return mode;
    return QStringLiteral("auto");
}

bool importVenueClockOnce(QSqlDatabase &arena, const QSqlDatabase &director)
{
    const QList<venuerows::Row> rows =
        venuerows::select(arena, QStringLiteral("SELECT clock_imported FROM arena_settings WHERE id = 1"), {});
    if (rows.isEmpty())
        return false;
    if (rows.first().value(QStringLiteral("clock_imported")).toLongLong() == 1)
        return true;

    const DirectorSettings settings(director);
    const bool hasChoice = settings.contains(kModeKey) || settings.contains(kDeviceKey);
    // The older console settings may still be on their way into director.db;
    // marking now would make every venue miss the choice they bring.
    if (!hasChoice && !settings.contains(kLegacyImportedKey))
        return true;

    SqlSavepoint savepoint(arena);
    if (!savepoint.opened())
        return false;

    if (hasChoice) {
        const QString mode = venueClockMode(settings.value(kModeKey, QStringLiteral("auto")));
        QString deviceId = settings.value(kDeviceKey, QString());
        if (deviceId.isNull())
            deviceId = QLatin1String("");
        if (!execBound(arena, QStringLiteral("UPDATE venue SET clock_mode = ?, clock_device_id = ?"), {mode, deviceId}))
            return false;
    }
    return execBound(arena, QStringLiteral("UPDATE arena_settings SET clock_imported = 1 WHERE id = 1"), {})
           && savepoint.commit();
}
