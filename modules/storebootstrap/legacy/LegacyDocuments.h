#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Read-only access to the documents table of an older config.db (normally a
// staged copy). Each reader has its own connection. A failed query is logged
// and remembered, so an importer can refuse to report success and the import
// is retried at the next start.
class LegacyDocuments
{
public:
    // A document's id and its JSON object; text that is not a JSON object
    // reads as an empty object, whose fields then take their defaults.
    using Document = std::pair<QString, QJsonObject>;

    explicit LegacyDocuments(const QString &path);
    ~LegacyDocuments();

    LegacyDocuments(const LegacyDocuments &) = delete;
    LegacyDocuments &operator=(const LegacyDocuments &) = delete;

    // Whether the file could be opened.
    bool isOpen() const { return m_open; }
    // Whether any query of this reader failed; never cleared.
    bool failed() const { return m_failed; }

    // Absent when the table test itself failed (for example not an SQLite file).
    std::optional<bool> hasDocumentsTable() const;
    // Every document of the type, by ascending id.
    QList<Document> all(const QString &type) const;
    // The document with this id and type; absent when there is none.
    std::optional<QJsonObject> one(const QString &id, const QString &type) const;

private:
    QString m_connectionName;
    bool m_open = false;
    mutable bool m_failed = false;
};
