#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <utility>
#include <vector>

class QSqlDatabase;
class QSqlQuery;

// Prepared statements kept for the length of one save, so that a statement
// run once per row is compiled once per save rather than once per row.
// Preparing dominates the cost of the small statements a save is made of.
//
// Short-lived by design: make one inside the save's savepoint and let it go
// before the save returns. A cached statement outliving a schema change would
// only be re-prepared by SQLite, but one outliving its connection would not
// survive at all. Same thread as the connection.
class SqlStatementCache
{
public:
    explicit SqlStatementCache(QSqlDatabase &db);
    ~SqlStatementCache();

    SqlStatementCache(const SqlStatementCache &) = delete;
    SqlStatementCache &operator=(const SqlStatementCache &) = delete;

    // As execBound: binds the values positionally, runs the statement, logs
    // "prepare failed:" or "exec failed:" with the error and the statement,
    // and reads no result rows.
    bool exec(const QString &sql, const QList<QVariant> &values);

    // The statement prepared for binding and running, for statements whose
    // rows the caller reads; null when it does not prepare, which is not
    // logged (such readers treat a failure as "no rows"). The caller binds
    // every placeholder before each run and finishes the query when done.
    QSqlQuery *prepared(const QString &sql);

    QSqlDatabase &database() { return m_db; }

private:
    QSqlQuery *lookup(const QString &sql, QString *error);

    QSqlDatabase &m_db;
    // A save uses a handful of distinct statements, so a short list beats a
    // hash of the long statement texts. Each query on the heap: a caller's
    // pointer must survive later additions.
    std::vector<std::pair<QString, std::unique_ptr<QSqlQuery>>> m_queries;
};
