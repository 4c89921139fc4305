#include "modules/storebootstrap/legacy/LegacyDirectorImport.h"

#include "modules/core/logging/CoreLogging.h"
#include "modules/core/persistence/DirectorSettings.h"
#include "modules/core/persistence/SqlSavepoint.h"

#include <QSqlDatabase>
#include <QString>

namespace {

const QString kImportedKey = QStringLiteral("legacyImported");

bool fail()
{
    qCWarning(svlCoreConfig) << "director import failed, will retry";
    return false;
}

} // namespace

bool importLegacyDirector(QSqlDatabase &db, const LegacyDocuments *documents)
{
    DirectorSettings settings(db);
    // Another connection may have finished the import between the caller's
    // check and its write lock; that is not a failure worth a message.
    if (settings.contains(kImportedKey))
        return false;

    SqlSavepoint savepoint(db);
    if (!savepoint.opened())
        return fail();

    if (documents) {
        // Marking the import done here would lose the older controllers and
        // settings for good, so it stays pending until their conversion exists.
        qCCritical(svlCoreConfig)
            << "older console settings not imported: the importer of older config.db documents is not built yet;"
               " the import stays pending and is retried at every start";
        return false;
    }

    if (!settings.setValue(kImportedKey, QStringLiteral("1")))
        return fail();
    // A release that fails leaves the setting unwritten; say so, or the
    // import would silently repeat at every start.
    if (!savepoint.commit())
        return fail();
    return true;
}
