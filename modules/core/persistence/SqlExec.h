#pragma once

#include <QList>
#include <QVariant>

class QJsonObject;
class QSqlDatabase;
class QString;

// Runs one statement with positional bound values. A failure is logged with
// the error and the statement ("prepare failed:" or "exec failed:") and gives
// false; no result rows are read.
bool execBound(QSqlDatabase &db, const QString &sql, const QList<QVariant> &values);

// The key's value, or a null QVariant (binds as SQL NULL) when the key is
// absent. A JSON null binds as SQL NULL too.
QVariant jsonOrNull(const QJsonObject &object, const QString &key);
