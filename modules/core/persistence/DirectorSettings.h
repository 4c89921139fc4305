#pragma once

#include <QSqlDatabase>
#include <QString>

// The console's own preferences in director.db: text keys with text values.
// Holds only a connection handle, so it is made where it is needed.
class DirectorSettings
{
public:
    explicit DirectorSettings(QSqlDatabase db);

    // The stored value, or defaultValue when the key is absent or the store
    // cannot be read (logged). A stored empty text is returned as such.
    QString value(const QString &key, const QString &defaultValue) const;

    // Inserts or replaces; a null value is stored as the empty text.
    bool setValue(const QString &key, const QString &value);

    bool contains(const QString &key) const;

private:
    QSqlDatabase m_db;
};
