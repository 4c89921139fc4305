#pragma once

#include "tests/modules/core/persistence/PersistenceTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <functional>

#include <gtest/gtest.h>

namespace bootstrap_test {

using namespace persistence_test;

inline const QString kArena = QStringLiteral("test_arena");
inline const QString kDirector = QStringLiteral("test_director");

// One statement on an open connection; false (and the error on stderr) when
// it fails.
inline bool run(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
    return false;
}

// Rows of a store file read through a connection of its own.
inline QStringList storeRows(const QString &file, const QString &sql)
{
    const QString name = QStringLiteral("bootstrap_test_reader");
    QStringList result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        result = db.open() ? rows(db, sql) : QStringList{QStringLiteral("ERROR: cannot open")};
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// Records Qt messages like MessageCapture and can act on one as it is logged,
// on the logging thread, while the code under test is still running.
class LogRecorder
{
public:
    using Hook = std::function<void(QtMsgType, const QString &)>;

    explicit LogRecorder(Hook hook = {})
        : m_hook(std::move(hook))
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogRecorder::handle);
    }
    ~LogRecorder()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    // Texts of one type on the store category.
    QStringList texts(QtMsgType type) const
    {
        QStringList result;
        for (const Message &message : m_messages) {
            if (message.type == type && message.category == kConfigCategory)
                result << message.text;
        }
        return result;
    }

    // Warnings of any other category, such as Qt's own about a connection
    // removed while still in use.
    QStringList otherWarnings() const
    {
        QStringList result;
        for (const Message &message : m_messages) {
            if (message.type != QtDebugMsg && message.type != QtInfoMsg && message.category != kConfigCategory)
                result << message.category + QStringLiteral(": ") + message.text;
        }
        return result;
    }

    // How many texts of the type start with the prefix.
    qsizetype count(QtMsgType type, const QString &prefix) const
    {
        qsizetype n = 0;
        for (const QString &text : texts(type))
            n += text.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        LogRecorder *self = s_current;
        if (!self)
            return;
        const QString category = QString::fromUtf8(context.category ? context.category : "");
        self->m_messages.append({type, category, text});
        if (self->m_hook && category == kConfigCategory)
            self->m_hook(type, text);
    }

    inline static LogRecorder *s_current = nullptr;
    Hook m_hook;
    QtMessageHandler m_previous = nullptr;
    struct Message
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    QList<Message> m_messages;
};

} // namespace bootstrap_test
