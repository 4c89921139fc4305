#pragma once

#include "LibraryTestSupport.h"

#include "modules/core/config/DeviceInfo.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/MediaLibraryManager.h"
#include "modules/library/work/LibraryWorkService.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace library_test {

// One ordered record of what the manager announced and what its work service
// was asked, so tests can check the order between the two.
class EventLog
{
public:
    void add(const QString &event) { m_events << event; }
    QStringList take()
    {
        QStringList events = m_events;
        m_events.clear();
        return events;
    }
    QStringList events() const { return m_events; }

    // Every signal of the manager, as its name followed by its arguments.
    void watch(MediaLibraryManager *manager)
    {
        using M = MediaLibraryManager;
        const auto plain = [this](const char *name) { return [this, name] { add(QString::fromLatin1(name)); }; };
        const auto withId = [this](const char *name) {
            return [this, name](const QString &id) { add(QString::fromLatin1(name) + QLatin1Char(' ') + id); };
        };
        QObject::connect(manager, &M::initializedChanged, manager, plain("initializedChanged"));
        QObject::connect(manager, &M::mediaCountChanged, manager, plain("mediaCountChanged"));
        QObject::connect(manager, &M::directoryCountChanged, manager, plain("directoryCountChanged"));
        QObject::connect(manager, &M::tagCountChanged, manager, plain("tagCountChanged"));
        QObject::connect(manager, &M::directoryAdded, manager, withId("directoryAdded"));
        QObject::connect(manager, &M::directoryUpdated, manager, withId("directoryUpdated"));
        QObject::connect(manager, &M::directoryRemoved, manager, withId("directoryRemoved"));
        QObject::connect(manager, &M::mediaAdded, manager, withId("mediaAdded"));
        QObject::connect(manager, &M::mediaUpdated, manager, withId("mediaUpdated"));
        QObject::connect(manager, &M::mediaRemoved, manager, withId("mediaRemoved"));
        QObject::connect(manager, &M::tagCategoryAdded, manager, withId("tagCategoryAdded"));
        QObject::connect(manager, &M::tagCategoryRemoved, manager, withId("tagCategoryRemoved"));
        QObject::connect(manager, &M::tagAdded, manager, withId("tagAdded"));
        QObject::connect(manager, &M::tagRemoved, manager, withId("tagRemoved"));
        QObject::connect(manager, &M::tagUpdated, manager, withId("tagUpdated"));
        QObject::connect(manager, &M::tagCategoryUpdated, manager, withId("tagCategoryUpdated"));
        QObject::connect(manager, &M::mediaTagsChanged, manager, withId("mediaTagsChanged"));
        QObject::connect(manager, &M::cueSetAdded, manager, withId("cueSetAdded"));
        QObject::connect(manager, &M::cueSetUpdated, manager, withId("cueSetUpdated"));
        QObject::connect(manager, &M::cueSetRemoved, manager, withId("cueSetRemoved"));
        QObject::connect(manager, &M::openInLibraryRequested, manager, [this](const QString &id, const QString &tab) {
            add(QStringLiteral("openInLibraryRequested %1 %2").arg(id, tab));
        });
    }

private:
    QStringList m_events;
};

// A work service that records each request in the event log and answers a
// cancel as the real one does while an optimize runs.
class RecordingWorkService : public LibraryWorkService
{
public:
    explicit RecordingWorkService(EventLog *log)
        : m_log(log)
    {
    }

    bool optimizeRunning = false;

    void enqueueUserRequested(const QString &entryId, const QString &filePath, bool visual) override
    {
        m_log->add(QStringLiteral("service enqueueUserRequested %1 %2 %3")
                       .arg(entryId, filePath, visual ? QStringLiteral("visual") : QStringLiteral("audio")));
    }
    void requestOptimize(const QString &entryId, const QString &filePath) override
    {
        m_log->add(QStringLiteral("service requestOptimize %1 %2").arg(entryId, filePath));
    }
    void requestPlaybackCheck(const QString &entryId, const QString &filePath) override
    {
        m_log->add(QStringLiteral("service requestPlaybackCheck %1 %2").arg(entryId, filePath));
    }
    bool cancelOptimize(const QString &entryId) override
    {
        m_log->add(QStringLiteral("service cancelOptimize %1").arg(entryId));
        return optimizeRunning;
    }
    void enqueuePendingFromDatabase(MediaLibraryDatabase *database) override
    {
        m_log->add(QStringLiteral("service enqueuePendingFromDatabase %1")
                       .arg(database ? database->connectionName() : QStringLiteral("none")));
    }

private:
    EventLog *m_log;
};

// A manager opened on an arena.db made by the real migrations in a scratch
// folder, with this computer's name fixed and every signal recorded.
class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        DeviceInfo::setDeviceNameOverride(kThisComputer);
        m_manager = std::make_unique<MediaLibraryManager>();
        ASSERT_TRUE(m_manager->initialize(path(QStringLiteral("arena.db"))));
        log.watch(m_manager.get());
    }

    void TearDown() override
    {
        m_manager.reset();
        DeviceInfo::setDeviceNameOverride(std::nullopt);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    MediaLibraryManager *manager() const { return m_manager.get(); }
    MediaLibraryDatabase *db() const { return m_manager->libraryDatabase(); }

    QVariant scalar(const QString &sql) const
    {
        QSqlQuery query(db()->database());
        if (!query.exec(sql) || !query.next())
            return {};
        return query.value(0);
    }

    void exec(const QString &sql) const
    {
        QSqlQuery query(db()->database());
        ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }

    // A file of the given size under the scratch folder, with its folders.
    QString makeFile(const QString &relative, qint64 size = 16) const
    {
        const QString file = path(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(size, 'x'));
        return file;
    }

    QString makeFolder(const QString &relative) const
    {
        const QString folder = path(relative);
        EXPECT_TRUE(QDir().mkpath(folder));
        return folder;
    }

    EventLog log;
    QTemporaryDir m_dir{persistence_test::scratchTemplate()};
    std::unique_ptr<MediaLibraryManager> m_manager;
};

} // namespace library_test
