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
    // Callers mostly pass the same shared text again, which compares equal
    // without reading it.
    for (const auto &[text, query] : m_queries) {
        if ((text.size() == sql.size() && text.constData() == sql.constData()) || text == sql)
            return query.get();
    }
    auto query = std::make_unique<QSqlQuery>(m_db);
    // Rows are read once, in order: no row cache to fill and clear per run.
    query->setForwardOnly(true);
    if (!query->prepare(sql)) {
        if (error)
            *error = query->lastError().text();
        return nullptr;
    }
    m_queries.emplace_back(sql, std::move(query));
    return m_queries.back().second.get();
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
