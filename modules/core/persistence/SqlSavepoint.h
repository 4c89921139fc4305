#pragma once

#include <QString>

class QSqlDatabase;

// An SQLite savepoint for one group of statements: released by commit(),
// rolled back when the object goes away without a successful commit. Outside
// a transaction it starts one (and its release commits it); inside one it
// nests. The connection must outlive the savepoint; both stay on one thread.
class SqlSavepoint
{
public:
    explicit SqlSavepoint(QSqlDatabase &db);
    ~SqlSavepoint();

    SqlSavepoint(const SqlSavepoint &) = delete;
    SqlSavepoint &operator=(const SqlSavepoint &) = delete;
    SqlSavepoint(SqlSavepoint &&) = delete;
    SqlSavepoint &operator=(SqlSavepoint &&) = delete;

    // False when the savepoint never opened or was already released.
    bool commit();

    bool opened() const { return m_opened; }
    const QString &name() const { return m_name; }

private:
    QSqlDatabase &m_db;
    QString m_name;
    bool m_opened = false;
    bool m_committed = false;
};
