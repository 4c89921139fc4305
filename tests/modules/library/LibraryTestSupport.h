#pragma once

#include "modules/core/config/DeviceInfo.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "tests/modules/core/persistence/PersistenceTestSupport.h"

#include <QMetaMethod>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace library_test {

using persistence_test::MessageCapture;

inline const QString kModelCategory = QStringLiteral("svl.library.model");
inline const QString kDatabaseCategory = QStringLiteral("svl.library.database");
// Host names differ between machines and containers; tests never use the
// real one.
inline const QString kThisComputer = QStringLiteral("console-a");

// Records the names of every argument-less signal an object emits, in order.
class SignalLog : public QObject
{
    Q_OBJECT

public:
    explicit SignalLog(QObject *watched)
    {
        const QMetaObject *meta = watched->metaObject();
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("record()"));
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0)
                connect(watched, method, this, slot);
        }
    }

    QStringList names() const { return m_names; }
    void clear() { m_names.clear(); }

private slots:
    void record()
    {
        m_names << QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name());
    }

private:
    QStringList m_names;
};

// An arena.db made by the real migrations in a scratch folder, opened through
// the library's own connection, with this computer's name fixed.
class LibraryStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        DeviceInfo::setDeviceNameOverride(kThisComputer);
        m_database = std::make_unique<MediaLibraryDatabase>(path(QStringLiteral("arena.db")));
        ASSERT_TRUE(m_database->initialize());
    }

    void TearDown() override
    {
        m_database.reset();
        DeviceInfo::setDeviceNameOverride(std::nullopt);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    MediaLibraryDatabase *db() const { return m_database.get(); }

    // The first column of the first row; an invalid value without a row.
    QVariant scalar(const QString &sql) const
    {
        QSqlQuery query(m_database->database());
        if (!query.exec(sql) || !query.next())
            return {};
        return query.value(0);
    }

    void exec(const QString &sql) const
    {
        QSqlQuery query(m_database->database());
        ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }

    QTemporaryDir m_dir{persistence_test::scratchTemplate()};
    std::unique_ptr<MediaLibraryDatabase> m_database;
};

} // namespace library_test
