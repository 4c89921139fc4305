#include "modules/core/persistence/SqlExec.h"

#include "modules/core/logging/CoreLogging.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

bool execBound(QSqlDatabase &db, const QString &sql, const QList<QVariant> &values)
{
    QSqlQuery query(db);
    if (!query.prepare(sql)) {
        qCWarning(svlCoreConfig) << "prepare failed:" << query.lastError().text() << sql;
        return false;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        qCWarning(svlCoreConfig) << "exec failed:" << query.lastError().text() << sql;
        return false;
    }
    return true;
}

QVariant jsonOrNull(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return QVariant();
    return it.value().toVariant();
}
