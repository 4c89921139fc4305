#include "modules/core/persistence/DirectorSettings.h"

#include "modules/core/logging/CoreLogging.h"
#include "modules/core/persistence/SqlExec.h"

#include <QSqlError>
#include <QSqlQuery>

#include <utility>

namespace {

bool runForKey(QSqlQuery &query, const QString &sql, const QString &key)
{
    if (!query.prepare(sql))
        return false;
    query.addBindValue(key);
    return query.exec();
}

} // namespace

DirectorSettings::DirectorSettings(QSqlDatabase db)
    : m_db(std::move(db))
{
}

QString DirectorSettings::value(const QString &key, const QString &defaultValue) const
{
    QSqlQuery query(m_db);
    if (!runForKey(query, QStringLiteral("SELECT value FROM setting WHERE key = ?"), key)) {
        qCWarning(svlCoreConfig) << "setting read failed" << key << query.lastError().text();
        return defaultValue;
    }
    if (!query.next())
        return defaultValue;
    return query.value(0).toString();
}

bool DirectorSettings::setValue(const QString &key, const QString &value)
{
    // A null QString binds as SQL NULL, which the NOT NULL column refuses.
    const QString stored = value.isNull() ? QString(QLatin1String("")) : value;
    return execBound(m_db,
                     QStringLiteral("INSERT INTO setting(key, value) VALUES(?, ?) "
                                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                     {key, stored});
}

bool DirectorSettings::contains(const QString &key) const
{
    QSqlQuery query(m_db);
    if (!runForKey(query, QStringLiteral("SELECT 1 FROM setting WHERE key = ?"), key)) {
        qCWarning(svlCoreConfig) << "setting lookup failed" << key << query.lastError().text();
        return false;
    }
    return query.next();
}
