#include "modules/core/persistence/RefPolicy.h"

#include "modules/core/logging/CoreLogging.h"

#include <QSqlQuery>

#include <utility>

namespace {

// [A-Za-z_][A-Za-z0-9_]*, ASCII only. Table and column names cannot be bound
// as parameters, so they are pasted into the statement; this keeps anything
// that could change the statement's meaning out of it. It also keeps "." and
// "=" out of the names, so the cache keys built from them cannot collide.
bool isPlainIdentifier(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

} // namespace

RefPolicy::RefPolicy(QSqlDatabase db, QList<ImportIssue> *issues)
    : m_db(std::move(db))
    , m_issues(issues)
{
}

RefPolicy::~RefPolicy() = default;

// The table and column come from the repositories' own code, never from the
// data being saved: only the value is data, and it is always bound.
bool RefPolicy::exists(const QString &table, const QString &column, const QString &value)
{
    if (value.isEmpty())
        return false;
    if (!isPlainIdentifier(table) || !isPlainIdentifier(column)) {
        qCWarning(svlCoreConfig) << "reference check refused a name that is not a plain identifier:"
                                 << table << column;
        return false;
    }

    const QString key = table + QLatin1Char('.') + column + QLatin1Char('=') + value;
    const auto cached = m_exists.constFind(key);
    if (cached != m_exists.constEnd())
        return cached.value();

    // A failing statement (a table or column that does not exist) counts as
    // missing, quietly: the reference is then cleared or dropped and logged.
    QSqlQuery query(m_db);
    bool found = false;
    if (query.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1").arg(table, column))) {
        query.addBindValue(value);
        found = query.exec() && query.next();
    }
    m_exists.insert(key, found);
    return found;
}

QVariant RefPolicy::keepOrNull(const QString &table, const QString &column, const QString &value,
                               const QString &kind, const QString &id, const QString &field)
{
    if (value.isEmpty())
        return QVariant();
    if (exists(table, column, value))
        return QVariant(value);
    record(kind, id, field, QStringLiteral("cleared"));
    return QVariant();
}

bool RefPolicy::keepOrDrop(const QString &table, const QString &column, const QString &value,
                           const QString &kind, const QString &id, const QString &field)
{
    if (exists(table, column, value))
        return true;
    record(kind, id, field, QStringLiteral("dropped"));
    return false;
}

void RefPolicy::record(const QString &kind, const QString &id, const QString &field, const QString &action)
{
    qCInfo(svlCoreConfig) << "reference" << action << kind << id << field;
    if (m_issues)
        m_issues->append(ImportIssue{kind, id, field, action});
}
