#include "modules/core/persistence/SqlSavepoint.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <atomic>
#include <cstdint>

namespace {

// Process-wide, so nested savepoints on one connection never share a name.
// Unsigned: a wrapped counter must still give a valid identifier.
std::atomic<std::uint32_t> s_counter{0};

} // namespace

SqlSavepoint::SqlSavepoint(QSqlDatabase &db)
    : m_db(db)
    , m_name(QStringLiteral("sp_%1").arg(s_counter.fetch_add(1, std::memory_order_relaxed) + 1))
{
    QSqlQuery query(m_db);
    m_opened = query.exec(QStringLiteral("SAVEPOINT ") + m_name);
}

SqlSavepoint::~SqlSavepoint()
{
    if (!m_opened || m_committed)
        return;
    // RELEASE after ROLLBACK TO: the rollback keeps the savepoint on the stack,
    // and an outermost one would otherwise leave its transaction open.
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("ROLLBACK TO ") + m_name);
    query.exec(QStringLiteral("RELEASE ") + m_name);
}

bool SqlSavepoint::commit()
{
    if (!m_opened || m_committed)
        return false;
    QSqlQuery query(m_db);
    m_committed = query.exec(QStringLiteral("RELEASE ") + m_name);
    return m_committed;
}
