#include "modules/storebootstrap/legacy/LegacyDocuments.h"

#include "modules/core/logging/CoreLogging.h"

#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

bool run(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (!query.prepare(sql))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

// A row that cannot be stepped to (a damaged page) ends the loop like the last
// row does; only the error tells them apart, and a cut-short list must count
// as a failed query, never as all documents.
bool steppedToEnd(const QSqlQuery &query)
{
    return !query.lastError().isValid();
}

// Parse errors are deliberately not reported: consumers treat an empty object
// as a document with every field at its default.
QJsonObject decode(const QVariant &data)
{
    return QJsonDocument::fromJson(data.toString().toUtf8()).object();
}

} // namespace

LegacyDocuments::LegacyDocuments(const QString &path)
    : m_connectionName(QStringLiteral("hvx_legacy_docs_") + QUuid::createUuid().toString(QUuid::Id128))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    m_open = db.open();
}

LegacyDocuments::~LegacyDocuments()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

std::optional<bool> LegacyDocuments::hasDocumentsTable() const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!run(query, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'documents'"), {})) {
        m_failed = true;
        qCWarning(svlCoreConfig) << "legacy config.db unreadable:" << query.lastError().text();
        return std::nullopt;
    }
    return query.next();
}

QList<LegacyDocuments::Document> LegacyDocuments::all(const QString &type) const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    QList<Document> documents;
    if (run(query, QStringLiteral("SELECT id, data FROM documents WHERE type = ? ORDER BY id"), {type})) {
        while (query.next())
            documents.append({query.value(0).toString(), decode(query.value(1))});
        if (steppedToEnd(query))
            return documents;
    }
    m_failed = true;
    qCWarning(svlCoreConfig) << "legacy documents unreadable:" << type << query.lastError().text();
    return {};
}

std::optional<QJsonObject> LegacyDocuments::one(const QString &id, const QString &type) const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (run(query, QStringLiteral("SELECT data FROM documents WHERE id = ? AND type = ?"), {id, type})) {
        if (query.next())
            return decode(query.value(0));
        if (steppedToEnd(query))
            return std::nullopt;
    }
    m_failed = true;
    qCWarning(svlCoreConfig) << "legacy document unreadable:" << type << query.lastError().text();
    return std::nullopt;
}
