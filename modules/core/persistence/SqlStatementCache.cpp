#include "modules/core/persistence/SqlStatementCache.h"

#include "modules/core/logging/CoreLogging.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

SqlStatementCache::SqlStatementCache(QSqlDatabase &db)
    : m_db(db)
{
}

SqlStatementCache::~SqlStatementCache() = default;

QSqlQuery *SqlStatementCache::prepared(const QString &sql)
{
    return lookup(sql, nullptr);
}

QSqlQuery *SqlStatementCache::lookup(const QString &sql, QString *error)
{
    const auto found = m_queries.find(sql);
    if (found != m_queries.end())
        return found->second.get();
    auto query = std::make_unique<QSqlQuery>(m_db);
    if (!query->prepare(sql)) {
        if (error)
            *error = query->lastError().text();
        return nullptr;
    }
    return m_queries.emplace(sql, std::move(query)).first->second.get();
}

bool SqlStatementCache::exec(const QString &sql, const QList<QVariant> &values)
{
    QString error;
    QSqlQuery *query = lookup(sql, &error);
    if (!query) {
        qCWarning(svlCoreConfig) << "prepare failed:" << error << sql;
        return false;
    }
    for (qsizetype i = 0; i < values.size(); ++i)
        query->bindValue(int(i), values.at(i));
    const bool done = query->exec();
    if (!done)
        qCWarning(svlCoreConfig) << "exec failed:" << query->lastError().text() << sql;
    // Resets the statement at once: a statement left pending would keep its
    // read snapshot, and a later RELEASE or ROLLBACK TO would have to wait
    // for or abort it.
    query->finish();
    return done;
}
