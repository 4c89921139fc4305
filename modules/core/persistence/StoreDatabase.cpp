#include "modules/core/persistence/StoreDatabase.h"

#include "modules/core/logging/CoreLogging.h"
#include "modules/core/persistence/WalCheckpointer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <memory>
#include <mutex>

namespace StoreDatabase {

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr unsigned long kBusyRetryMs = 20;

struct Migration
{
    int version = 0;
    QString path;
};

// Function-local static: compiled once, thread-safely, on first use.
const QRegularExpression &migrationPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})_.+\\.sql$"));
    return pattern;
}

// Name order is version order because every number has four digits.
QList<Migration> migrationsIn(const QString &migrationsDir)
{
    const QDir dir(migrationsDir);
    const QStringList names = dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    QList<Migration> migrations;
    for (const QString &name : names) {
        const QRegularExpressionMatch match = migrationPattern().match(name);
        if (match.hasMatch())
            migrations.append({match.captured(1).toInt(), dir.filePath(name)});
    }
    return migrations;
}

int lastVersionOf(const QList<Migration> &migrations)
{
    return migrations.isEmpty() ? 0 : migrations.constLast().version;
}

bool hasColumn(const QSqlDatabase &db, const QString &table, const QString &column)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"));
    query.addBindValue(table);
    query.addBindValue(column);
    return query.exec() && query.next();
}

bool hasBranchPlayColumns(const QSqlDatabase &db)
{
    return hasColumn(db, QStringLiteral("play"), QStringLiteral("start_unconfirmed"))
           && hasColumn(db, QStringLiteral("play"), QStringLiteral("stop_unconfirmed"));
}

// Takes the file's write lock at once rather than at the first write, so the
// version read next cannot change before this transaction ends: another
// connection (another console, or another thread of this one) may have
// applied the same step while this one waited.
bool beginImmediate(QSqlDatabase &db)
{
    QSqlQuery query(db);
    return query.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

// Ends a transaction that changed nothing.
void endUnchanged(QSqlDatabase &db)
{
    if (!db.commit())
        db.rollback();
}

QString newerMessage(const QSqlDatabase &db, int current, int latest)
{
    return QStringLiteral("%1 is version %2, newer than this build (%3)")
        .arg(db.databaseName(), QString::number(current), QString::number(latest));
}

// A side branch numbered its play_unconfirmed migration 13 or 19, where the
// main line puts the venue clock and the overlay element styling. Such a file
// is stepped back to the version before the collision so that the main line's
// migrations (its own play_unconfirmed one included) apply from there. Only
// reads: the caller decides whether the file may be touched at all.
std::optional<int> branchRepairTarget(const QSqlDatabase &db, int version)
{
    if (version == 13 && hasBranchPlayColumns(db)
        && !hasColumn(db, QStringLiteral("venue"), QStringLiteral("clock_mode")))
        return 12;
    if (version == 19 && hasBranchPlayColumns(db)
        && !hasColumn(db, QStringLiteral("overlay_element"), QStringLiteral("clock_format")))
        return 18;
    return std::nullopt;
}

// Under the write lock the file is looked at again: another connection may
// have repaired (and migrated) it meanwhile, and then there is nothing to do.
bool dropBranchPlayUnconfirmed(QSqlDatabase &db, int fromVersion, int targetVersion, QString *message)
{
    if (!beginImmediate(db)) {
        *message = QStringLiteral("cannot begin the play_unconfirmed repair");
        return false;
    }
    if (branchRepairTarget(db, version(db)) != targetVersion) {
        endUnchanged(db);
        return true;
    }
    const QStringList statements{
        QStringLiteral("ALTER TABLE play DROP COLUMN stop_unconfirmed"),
        QStringLiteral("ALTER TABLE play DROP COLUMN start_unconfirmed"),
        QStringLiteral("PRAGMA user_version = %1").arg(targetVersion),
    };
    {
        QSqlQuery query(db);
        for (const QString &statement : statements) {
            if (!query.exec(statement)) {
                *message = QStringLiteral("play_unconfirmed repair failed: %1 in: %2")
                               .arg(query.lastError().text(), statement);
                query.finish();
                db.rollback();
                return false;
            }
        }
    }
    if (!db.commit()) {
        db.rollback();
        *message = QStringLiteral("cannot commit the play_unconfirmed repair");
        return false;
    }
    qCInfo(svlCoreConfig) << "Repaired" << db.databaseName() << "from the branch's" << fromVersion
                          << "play_unconfirmed; migrating from" << targetVersion;
    return true;
}

// Earlier migrations stay committed when this one fails: user_version always
// names the last one that succeeded, so the next open resumes there. A
// migration another connection applied first is skipped; one that finds the
// file already past this build refuses it, as the open does.
bool applyMigration(QSqlDatabase &db, const Migration &migration, int latest, QString *message)
{
    QFile file(migration.path);
    if (!file.open(QIODevice::ReadOnly)) {
        *message = QStringLiteral("cannot read migration %1").arg(migration.path);
        return false;
    }
    const QString sql = QString::fromUtf8(file.readAll());
    if (!beginImmediate(db)) {
        *message = QStringLiteral("cannot begin migration %1").arg(migration.path);
        return false;
    }
    const int current = version(db);
    if (current > latest) {
        endUnchanged(db);
        *message = newerMessage(db, current, latest);
        return false;
    }
    if (current >= migration.version) {
        endUnchanged(db);
        return true;
    }
    QSqlQuery query(db);
    for (const QString &statement : splitStatements(sql)) {
        if (!query.exec(statement)) {
            *message = QStringLiteral("migration %1 failed: %2 in: %3")
                           .arg(migration.path, query.lastError().text(), statement.left(120));
            query.finish();
            db.rollback();
            return false;
        }
    }
    const bool recorded = query.exec(QStringLiteral("PRAGMA user_version = %1").arg(migration.version));
    query.finish();
    if (!recorded || !db.commit()) {
        db.rollback();
        *message = QStringLiteral("cannot record migration %1").arg(migration.version);
        return false;
    }
    return true;
}

// SQLITE_BUSY and SQLITE_LOCKED: another connection holds the file.
bool isBusy(const QSqlError &error)
{
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    return numeric && (code == 5 || code == 6);
}

// The switch needs the file to itself for a moment, and SQLite answers
// "busy" at once, without waiting through the busy timeout, when another
// connection is reading it (another console opening the same store). It is
// tried again for as long as that timeout would have waited. On success the
// query stands on the row with the resulting mode.
bool switchToWal(QSqlQuery &query)
{
    const QDeadlineTimer deadline(kBusyTimeoutMs);
    for (;;) {
        if (query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) && query.next())
            return true;
        if (!isBusy(query.lastError()) || deadline.hasExpired())
            return false;
        query.finish();
        QThread::msleep(kBusyRetryMs);
    }
}

// Everything after registration. A refused file must stay byte for byte as it
// was, so the version is read and judged before the first statement that can
// write (the journal mode switch rewrites the header, the repairs alter
// tables); the three leading pragmas only set connection state.
bool configure(QSqlDatabase &db, const QString &migrationsDir, QString *message)
{
    if (!db.open()) {
        *message = QStringLiteral("cannot open %1: %2").arg(db.databaseName(), db.lastError().text());
        return false;
    }

    QSqlQuery query(db);
    const QStringList pragmas{
        QStringLiteral("PRAGMA foreign_keys = ON"),
        QStringLiteral("PRAGMA synchronous = NORMAL"),
        QStringLiteral("PRAGMA busy_timeout = %1").arg(kBusyTimeoutMs),
    };
    for (const QString &pragma : pragmas) {
        if (!query.exec(pragma)) {
            *message = QStringLiteral("%1 failed: %2").arg(pragma, query.lastError().text());
            return false;
        }
    }

    int current = version(db);
    const std::optional<int> repairTarget = branchRepairTarget(db, current);
    const QList<Migration> migrations = migrationsIn(migrationsDir);
    const int latest = lastVersionOf(migrations);
    if (repairTarget.value_or(current) > latest) {
        *message = newerMessage(db, current, latest);
        return false;
    }

    if (!switchToWal(query)) {
        *message = QStringLiteral("journal_mode failed: %1").arg(query.lastError().text());
        return false;
    }
    const QString mode = query.value(0).toString().toLower();
    query.finish();
    if (mode != QLatin1String("wal"))
        qCWarning(svlCoreConfig) << "SQLite refused WAL for" << db.databaseName();

    if (repairTarget) {
        if (!dropBranchPlayUnconfirmed(db, current, *repairTarget, message))
            return false;
        current = *repairTarget;
    }

    for (const Migration &migration : migrations) {
        if (migration.version > current && !applyMigration(db, migration, latest, message))
            return false;
    }
    return true;
}

// One checkpointer per store file, shared by every connection to it (the
// interface thread's and the library thread's connections to one store).
struct Checkpointers
{
    std::mutex mutex;
    QHash<QString, std::shared_ptr<WalCheckpointer>> byConnection;
};

Checkpointers &checkpointers()
{
    static Checkpointers registry;
    return registry;
}

bool inWalMode(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    return query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next()
        && query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
}

void attachCheckpointer(const QSqlDatabase &db, const QString &connectionName)
{
    const QString path = QFileInfo(db.databaseName()).canonicalFilePath();
    if (path.isEmpty() || !inWalMode(db))
        return;
    std::shared_ptr<WalCheckpointer> shared;
    {
        Checkpointers &registry = checkpointers();
        std::lock_guard lock(registry.mutex);
        for (const std::shared_ptr<WalCheckpointer> &existing : std::as_const(registry.byConnection)) {
            if (existing->path() == path) {
                shared = existing;
                break;
            }
        }
        if (!shared)
            shared = std::make_shared<WalCheckpointer>(path);
        if (shared->attach(db))
            registry.byConnection.insert(connectionName, shared);
    }
}

void releaseCheckpointer(const QSqlDatabase &db, const QString &connectionName)
{
    std::shared_ptr<WalCheckpointer> released;
    {
        Checkpointers &registry = checkpointers();
        std::lock_guard lock(registry.mutex);
        released = registry.byConnection.take(connectionName);
    }
    if (released)
        WalCheckpointer::detach(db);
    // The last connection to the file stops the thread here, outside the
    // lock, before the final checkpoint below folds in what is left.
    released.reset();
}

void report(QString *error, const QString &message)
{
    if (error)
        *error = message;
    qCWarning(svlCoreConfig) << message;
}

} // namespace

std::optional<QSqlDatabase> open(const QString &path, const QString &connectionName,
                                 const QString &migrationsDir, QString *error)
{
    if (QSqlDatabase::contains(connectionName)) {
        QSqlDatabase existing = QSqlDatabase::database(connectionName, false);
        if (existing.isOpen() && existing.databaseName() == path)
            return existing;
        report(error, QStringLiteral("connection %1 is already bound to another file").arg(connectionName));
        return std::nullopt;
    }

    QString message;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        if (configure(db, migrationsDir, &message)) {
            attachCheckpointer(db, connectionName);
            return db;
        }
        db.close();
    }
    // The handle above is gone, so the registry can drop the name cleanly.
    QSqlDatabase::removeDatabase(connectionName);
    report(error, message);
    return std::nullopt;
}

void close(const QString &connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        releaseCheckpointer(db, connectionName);
        if (db.isOpen()) {
            {
                QSqlQuery query(db);
                query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
}

int version(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

int latestVersion(const QString &migrationsDir)
{
    return lastVersionOf(migrationsIn(migrationsDir));
}

QStringList splitStatements(const QString &sql)
{
    QStringList statements;
    QString current;
    const QStringList lines = sql.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))
            continue;
        current += line;
        current += QLatin1Char('\n');
        if (trimmed.endsWith(QLatin1Char(';'))) {
            QString statement = current.trimmed();
            statement.chop(1);
            statements.append(statement);
            current.clear();
        }
    }
    const QString rest = current.trimmed();
    if (!rest.isEmpty())
        statements.append(rest);
    return statements;
}

} // namespace StoreDatabase
