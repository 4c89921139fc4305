#include "modules/library/MediaLibraryDatabase.h"

#include "modules/core/config/NewId.h"
#include "modules/core/persistence/StoreDatabase.h"
#include "modules/library/LibraryLogging.h"

#include <QSqlError>
#include <QSqlQuery>

#include <optional>

namespace {

void logFailure(const QSqlQuery &query, const QString &sql)
{
    qCWarning(svlLibraryDatabase).noquote() << "Query failed:" << query.lastError().text() << "\nSQL:" << sql;
}

} // namespace

MediaLibraryDatabase::MediaLibraryDatabase(const QString &path, QObject *parent)
    : MediaLibraryDatabase(path, QStringLiteral("svl_media_library-") + newId(), parent)
{
}

MediaLibraryDatabase::MediaLibraryDatabase(const QString &path, QString connectionName, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_connectionName(std::move(connectionName))
{
}

MediaLibraryDatabase::~MediaLibraryDatabase()
{
    // Only a connection this instance opened is closed: when the open failed
    // the opener already unregistered the name, or the name belongs to
    // another file's connection that must stay.
    // Statements go before their connection.
    m_cachedQueries.clear();
    if (!m_initialized)
        return;
    m_database = QSqlDatabase();
    StoreDatabase::close(m_connectionName);
}

bool MediaLibraryDatabase::initialize()
{
    if (m_initialized)
        return true;

    QString reason;
    std::optional<QSqlDatabase> opened
        = StoreDatabase::open(m_path, m_connectionName, QStringLiteral(":/migrations/arena"), &reason);
    if (!opened) {
        qCCritical(svlLibraryDatabase).noquote() << "Failed to open media library database:" << reason;
        emit error(tr("Failed to open media library database: %1").arg(reason));
        return false;
    }

    m_database = *opened;
    {
        QSqlQuery count(m_database);
        if (count.exec(QStringLiteral("SELECT COUNT(*) FROM media_entries")) && count.next())
            qCInfo(svlLibraryDatabase) << "Existing media entries in database:" << count.value(0).toLongLong();
    }
    m_initialized = true;
    qCInfo(svlLibraryDatabase).noquote() << "Media library database initialized at:" << m_path;
    emit databaseInitialized();
    return true;
}

bool MediaLibraryDatabase::isInitialized() const
{
    return m_initialized;
}

QSqlDatabase MediaLibraryDatabase::database() const
{
    return m_database;
}

QString MediaLibraryDatabase::databasePath() const
{
    return m_path;
}

QString MediaLibraryDatabase::connectionName() const
{
    return m_connectionName;
}

bool MediaLibraryDatabase::beginTransaction()
{
    return m_database.transaction();
}

bool MediaLibraryDatabase::commitTransaction()
{
    return m_database.commit();
}

bool MediaLibraryDatabase::rollbackTransaction()
{
    return m_database.rollback();
}

bool MediaLibraryDatabase::executeQuery(const QString &sql)
{
    QSqlQuery query(m_database);
    if (query.exec(sql))
        return true;
    logFailure(query, sql);
    return false;
}

bool MediaLibraryDatabase::executeQuery(const QString &sql, const QVariantMap &params)
{
    QSqlQuery query(m_database);
    if (query.prepare(sql)) {
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            query.bindValue(it.key(), it.value());
        if (query.exec())
            return true;
    }
    logFailure(query, sql);
    return false;
}

QSqlQuery *MediaLibraryDatabase::cachedQuery(const QString &sql, QString *error)
{
    if (!m_initialized)
        return nullptr;
    if (const auto found = m_cachedQueries.constFind(sql); found != m_cachedQueries.cend())
        return found->get();
    auto query = std::make_shared<QSqlQuery>(m_database);
    if (!query->prepare(sql)) {
        if (error)
            *error = query->lastError().text();
        return nullptr;
    }
    m_cachedQueries.insert(sql, query);
    return query.get();
}
