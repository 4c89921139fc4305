#include "modules/storebootstrap/StoreBootstrap.h"

#include "modules/core/logging/CoreLogging.h"
#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/persistence/DirectorSettings.h"
#include "modules/core/persistence/SqlExec.h"
#include "modules/core/persistence/StoreDatabase.h"
#include "modules/storebootstrap/ContentDefaults.h"
#include "modules/storebootstrap/WriteLock.h"
#include "modules/storebootstrap/legacy/LegacyDirectorImport.h"
#include "modules/storebootstrap/legacy/LegacyDocuments.h"
#include "modules/storebootstrap/legacy/LegacyStaging.h"

#include <QDir>

#include <functional>
#include <memory>
#include <optional>

using std::chrono::milliseconds;

namespace {

const QString kArenaFile = QStringLiteral("arena.db");
const QString kDirectorFile = QStringLiteral("director.db");
const QString kLegacyImportedKey = QStringLiteral("legacyImported");

// The outcome of a one-time import step taken under the write lock.
enum class ImportOutcome {
    Imported,        // done and committed
    AlreadyImported, // another connection marked it done first
    Failed,
    Locked,          // the write lock was not obtained within the wait
};

bool markLegacyImported(QSqlDatabase &arena)
{
    return execBound(arena, QStringLiteral("UPDATE arena_settings SET legacy_imported = 1 WHERE id = 1"), {});
}

// The flag is checked again once the lock is held: whoever got the lock first
// did the work, and the others must not do it a second time.
ImportOutcome underWriteLock(QSqlDatabase &arena, milliseconds wait, bool *waitAnnounced,
                             const std::function<bool(QSqlDatabase &)> &work)
{
    switch (beginImmediate(arena, wait, waitAnnounced)) {
    case WriteLockResult::TimedOut:
        return ImportOutcome::Locked;
    case WriteLockResult::Error:
        return ImportOutcome::Failed;
    case WriteLockResult::Acquired:
        break;
    }
    if (!legacyImportPending(arena)) {
        execBound(arena, QStringLiteral("ROLLBACK"), {});
        qCInfo(svlCoreConfig) << "legacy_imported already set by another process";
        return ImportOutcome::AlreadyImported;
    }
    return finishTransaction(arena, work(arena)) ? ImportOutcome::Imported : ImportOutcome::Failed;
}

// The importers of older library, sponsor, configuration and play-log data
// are not part of this build. Their place is here: stage the three files,
// import them under the arena's write lock (as the marking above is done) and
// hand the staged config.db on to the console-settings import. Until then the
// import stays pending, and since nothing is seeded or saved while it is, the
// operator must learn why from the log at every start.
void reportArenaImportNotBuilt(const QString &dataFolder)
{
    qCCritical(svlCoreConfig).nospace()
        << "older store files found in " << dataFolder
        << " cannot be imported yet: their importer is not built; the import stays pending"
           " and nothing is seeded or saved until it has run";
}

// A reader for the staged config.db, or none. *readable turns false only when
// the file exists but cannot be read, which must keep the import pending.
std::unique_ptr<LegacyDocuments> openLegacyConfig(const QString &path, bool *readable)
{
    *readable = true;
    if (path.isEmpty())
        return {};
    auto documents = std::make_unique<LegacyDocuments>(path);
    if (documents->isOpen()) {
        const std::optional<bool> hasTable = documents->hasDocumentsTable();
        if (hasTable && *hasTable)
            return documents;
        if (hasTable) {
            qCInfo(svlCoreConfig) << "legacy config.db has no documents table, nothing to import";
            return {};
        }
    }
    qCWarning(svlCoreConfig) << "legacy config.db could not be read";
    *readable = false;
    return {};
}

// The console half of the one-time import. False only when the director's
// write lock stayed taken for the whole wait; every other failure leaves the
// import pending for the next start. The staging and the reader are gone when
// this returns, so the caller may close the stores.
bool settleDirectorImport(QSqlDatabase &director, const QString &dataFolder, milliseconds wait,
                          bool *waitAnnounced)
{
    if (DirectorSettings(director).contains(kLegacyImportedKey))
        return true;

    LegacyStaging staging;
    if (!staging.stage(dataFolder, true))
        return true;
    bool readable = true;
    const std::unique_ptr<LegacyDocuments> documents = openLegacyConfig(staging.configPath, &readable);
    if (!readable)
        return true;

    switch (beginImmediate(director, wait, waitAnnounced)) {
    case WriteLockResult::TimedOut:
        return false;
    case WriteLockResult::Error:
        return true;
    case WriteLockResult::Acquired:
        break;
    }
    finishTransaction(director, importLegacyDirector(director, documents.get()));
    return true;
}

// Both stores open and the topology seeded, or false with result.error set.
// The local handles die here, so a failure can close the connections cleanly.
bool openStores(BootstrapResult &result, const QString &dataFolder)
{
    const QDir folder(dataFolder);
    std::optional<QSqlDatabase> arena = StoreDatabase::open(
        folder.filePath(kArenaFile), result.arenaConnection, QStringLiteral(":/migrations/arena"), &result.error);
    // Tried even when the arena failed, so both problems reach the log at once.
    std::optional<QSqlDatabase> director =
        StoreDatabase::open(folder.filePath(kDirectorFile), result.directorConnection,
                            QStringLiteral(":/migrations/director"), &result.error);
    if (arena && director && seedTopology(*arena)) {
        result.stores.arena = *arena;
        result.stores.director = *director;
        return true;
    }
    if (result.error.isEmpty())
        result.error = QStringLiteral("topology seed failed");
    return false;
}

void failOpen(BootstrapResult &result)
{
    qCWarning(svlCoreConfig) << "store bootstrap failed:" << result.error;
    result.stores = Stores{};
    StoreDatabase::close(result.arenaConnection);
    StoreDatabase::close(result.directorConnection);
}

void failLocked(BootstrapResult &result, const QString &fileName, milliseconds wait)
{
    result.locked = true;
    result.error = QStringLiteral("%1 stayed locked by another process for %2 ms")
                       .arg(fileName, QString::number(wait.count()));
    qCCritical(svlCoreConfig) << "store bootstrap failed:" << result.error;
    // The other process still holds the lock: closing must not wait for it to
    // checkpoint.
    execBound(result.stores.arena, QStringLiteral("PRAGMA busy_timeout = 0"), {});
    execBound(result.stores.director, QStringLiteral("PRAGMA busy_timeout = 0"), {});
    StoreBootstrap::close(result);
    result.ok = false;
}

} // namespace

namespace StoreBootstrap {

BootstrapResult openOrCreate(const QString &dataFolder, const QString &arenaConnection,
                             const QString &directorConnection, SeedDefaults seed, milliseconds lockWait)
{
    BootstrapResult result;
    result.arenaConnection = arenaConnection;
    result.directorConnection = directorConnection;

    if (!QDir().mkpath(dataFolder)) {
        result.error = QStringLiteral("cannot create data directory %1").arg(dataFolder);
        return result;
    }
    if (!openStores(result, dataFolder)) {
        failOpen(result);
        return result;
    }
    result.ok = true;

    QSqlDatabase &arena = result.stores.arena;
    bool waitAnnounced = false;
    if (legacyImportPending(arena)) {
        if (!LegacyStaging::legacyPresent(dataFolder)) {
            if (underWriteLock(arena, lockWait, &waitAnnounced, markLegacyImported) == ImportOutcome::Locked) {
                failLocked(result, kArenaFile, lockWait);
                return result;
            }
        } else {
            reportArenaImportNotBuilt(dataFolder);
        }
    }

    if (!settleDirectorImport(result.stores.director, dataFolder, lockWait, &waitAnnounced)) {
        failLocked(result, kDirectorFile, lockWait);
        return result;
    }

    // Only once the older files' import is settled, so that an imported store
    // keeps what it brought instead of defaults seeded ahead of it.
    if (seed == SeedDefaults::Yes && !legacyImportPending(arena)) {
        if (!seedContentDefaults(arena))
            qCWarning(svlCoreConfig) << "content defaults could not be seeded";
    }
    return result;
}

void close(BootstrapResult &result)
{
    result.stores = Stores{};
    StoreDatabase::close(result.arenaConnection);
    StoreDatabase::close(result.directorConnection);
}

} // namespace StoreBootstrap
