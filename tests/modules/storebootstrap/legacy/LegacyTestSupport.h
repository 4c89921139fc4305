#pragma once

#include "tests/modules/core/persistence/PersistenceTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <gtest/gtest.h>

namespace legacy_test {

using namespace persistence_test;

// The older config.db layout: every object a JSON text keyed by id and type.
inline const QString kCreateDocuments =
    QStringLiteral("CREATE TABLE documents (id TEXT NOT NULL, type TEXT NOT NULL, data TEXT NOT NULL)");

inline QString insertDocument(const QString &id, const QString &type, const QString &data)
{
    QString escaped = data;
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("INSERT INTO documents (id, type, data) VALUES ('%1', '%2', '%3')").arg(id, type, escaped);
}

} // namespace legacy_test
