#pragma once

#include <QByteArray>
#include <QSqlError>
#include <QMap>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace persistence_test {

// Records every Qt message while it lives, so tests can check exact log texts
// and that nothing else was logged.
class MessageCapture
{
public:
    struct Message
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    MessageCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    // Texts of one type; with a category, only that category's.
    QStringList texts(QtMsgType type, const QString &category = {}) const
    {
        QMutexLocker locker(&m_mutex);
        QStringList result;
        for (const Message &message : m_messages) {
            if (message.type == type && (category.isEmpty() || message.category == category))
                result << message.text;
        }
        return result;
    }

    // Every warning, of any category, as "category: text".
    QStringList allWarnings() const
    {
        QMutexLocker locker(&m_mutex);
        QStringList result;
        for (const Message &message : m_messages) {
            if (message.type == QtWarningMsg || message.type == QtCriticalMsg)
                result << message.category + QStringLiteral(": ") + message.text;
        }
        return result;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        MessageCapture *self = s_current;
        if (!self)
            return;
        QMutexLocker locker(&self->m_mutex);
        self->m_messages.append({type, QString::fromUtf8(context.category ? context.category : ""), text});
    }

    inline static MessageCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QList<Message> m_messages;
};

inline const QString kConfigCategory = QStringLiteral("svl.core.config");

// How Qt's message stream writes a plain text value.
inline QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A scratch folder inside the test sandbox.
inline QString scratchTemplate()
{
    const QString root = qEnvironmentVariable("HVX_TEST_TMP");
    return (root.isEmpty() ? QDir::tempPath() : root) + QStringLiteral("/persistence-XXXXXX");
}

inline void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The first column of the first row, or an invalid QVariant.
inline QVariant scalar(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.next())
        return {};
    return query.value(0);
}

inline bool hasTable(const QSqlDatabase &db, const QString &table)
{
    return scalar(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '%1'")
                          .arg(table))
               .toInt()
           == 1;
}

inline int columnCount(const QSqlDatabase &db, const QString &table, const QString &column)
{
    return scalar(db, QStringLiteral("SELECT count(*) FROM pragma_table_info('%1') WHERE name = '%2'")
                          .arg(table, column))
        .toInt();
}

// A file's SHA-256, or an empty array when it does not exist.
inline QByteArray checksum(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return {};
    return QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha256);
}

// Checksums of every file in a folder, keyed by name, to show that nothing in
// it was changed, added or removed.
inline QMap<QString, QByteArray> folderChecksums(const QString &folder)
{
    QMap<QString, QByteArray> sums;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        sums.insert(name, checksum(dir.filePath(name)));
    return sums;
}

// Runs statements on a file through a connection of its own, closed again
// before returning, as another program would leave the file.
inline void writeStore(const QString &file, const QStringList &statements)
{
    const QString name = QStringLiteral("test_store_writer");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        for (const QString &sql : statements)
            ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Every row of a query as "a|b|c", NULL as "NULL"; one entry "ERROR: ..."
// when the query fails, so a broken query never looks like an empty table.
inline QStringList rows(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        return {QStringLiteral("ERROR: ") + query.lastError().text()};
    QStringList result;
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields << (query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString());
        result << fields.join(QLatin1Char('|'));
    }
    return result;
}

} // namespace persistence_test
