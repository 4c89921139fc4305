// The Library step's background work: the work service made over a worker
// on arena.db of the data folder, published, handed to the library manager,
// walking the folders available here at start-up and stopped in teardown.

#include "src/InitSequence.h"

#include "modules/core/config/ConfigManager.h"
#include "modules/core/config/DeviceInfo.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/library/work/LibraryWorkService.h"
#include "modules/library/work/LibraryWorkServiceForeign.h"
#include "modules/storebootstrap/StoreSession.h"
#include "tests/src/CompositionTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using composition_test::rootOptions;

void waitUntil(const std::function<bool()> &condition)
{
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The nice value of the one thread of this process with that name; -100
// when there is none.
int niceOfThreadNamed(const std::string &name)
{
    const QStringList tids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tids) {
        if (testsupport::taskName(tid.toInt()) != name)
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly))
            return -100;
        // The fields after the name, which is the one in parentheses.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.value(16).toInt();
    }
    return -100;
}

class LibraryStepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        ConfigManager::setStorageLocationOverride(m_data.path());
        DeviceInfo::setDeviceNameOverride(QStringLiteral("console-a"));
    }
    void TearDown() override
    {
        DeviceInfo::setDeviceNameOverride(std::nullopt);
        ConfigManager::setStorageLocationOverride(QString());
    }

    QString data(const QString &name) const { return m_data.filePath(name); }

    QTemporaryDir m_data;
};

TEST_F(LibraryStepTest, StartUpWalksTheFoldersAvailableHereAndTeardownStopsTheLibraryThread)
{
    StoreSession session;
    const BootstrapResult &opened =
        session.open(m_data.path(), QStringLiteral("library_step_arena"), QStringLiteral("library_step_director"));
    ASSERT_TRUE(opened.ok) << opened.error.toStdString();
    const QString library = data(QStringLiteral("media"));
    ASSERT_TRUE(QDir().mkpath(library + QStringLiteral("/clips")));
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(library + QStringLiteral("/clips/still.png")));
    QFile song(library + QStringLiteral("/song.mp3"));
    ASSERT_TRUE(song.open(QIODevice::WriteOnly));
    song.write("not decoded before consent");
    song.close();
    QSqlQuery setup(opened.stores.arena);
    for (const QString &sql : {
             QStringLiteral("INSERT INTO directories (id, name) VALUES ('here', 'Here'), ('away', 'Away')"),
             QStringLiteral("INSERT INTO directory_mappings (id, directory_id, device_name, path) VALUES "
                            "('m1', 'here', 'console-a', '%1'), ('m2', 'away', 'console-a', '%2')")
                 .arg(library, data(QStringLiteral("not-mounted"))),
         })
        ASSERT_TRUE(setup.exec(sql)) << sql.toStdString();
    // Left over from an earlier run: no entry names it.
    ASSERT_TRUE(QDir().mkpath(data(QStringLiteral("optimized"))));
    QFile stray(data(QStringLiteral("optimized/stray.mov")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();

    ConfigManager config;
    config.setStores(opened.stores);
    CoreManager core;
    auto root = std::make_unique<InitSequence>(&config, &core, nullptr, nullptr, rootOptions());
    LibraryWorkService *seenAtLibraryStepEnd = nullptr;
    QObject::connect(root.get(), &InitSequence::libraryInitialized, root.get(),
                     [&] { seenAtLibraryStepEnd = LibraryWorkServiceForeign::s_instance; });
    QSignalSpy ready(root.get(), &InitSequence::initReady);
    root->start();
    waitUntil([&] { return ready.count() == 1; });

    LibraryWorkService *service = root->libraryWork();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(seenAtLibraryStepEnd, service);
    EXPECT_EQ(LibraryWorkServiceForeign::s_instance, service);
    // The hot buttons hear of every entry the worker changed.
    ASSERT_NE(root->hotButtonManager(), nullptr);
    EXPECT_TRUE(QObject::disconnect(service, &LibraryWorkService::entryChanged, root->hotButtonManager(), nullptr));
    EXPECT_FALSE(service->blockedByPlayback());
    EXPECT_FALSE(service->running());
    waitUntil([&] { return service->foldersIndexed() == 2 && !service->indexing(); });

    QSqlQuery rows(opened.stores.arena);
    ASSERT_TRUE(rows.exec(QStringLiteral("SELECT relative_path, media_type, analysis_status FROM media_entries "
                                         "ORDER BY relative_path")));
    QStringList entries;
    while (rows.next())
        entries << rows.value(0).toString() + QLatin1Char(' ') + rows.value(1).toString() + QLatin1Char(' ')
                       + rows.value(2).toString();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("clips/still.png Image completed"),
                                    QStringLiteral("song.mp3 Audio pending")}));
    EXPECT_EQ(service->pending(), 3); // a thumbnail, a playback check and an analysis
    EXPECT_TRUE(QDir(data(QStringLiteral("thumbnails"))).exists());
    EXPECT_FALSE(QFile::exists(data(QStringLiteral("optimized/stray.mov"))));
    EXPECT_EQ(niceOfThreadNamed("hvx-library"), 10);

    // Only the folder that exists here is walked.
    QSignalSpy walked(service, &LibraryWorkService::rootEnqueued);
    service->checkForChanges();
    ASSERT_EQ(walked.count(), 1);
    EXPECT_EQ(walked.first().first().toString(), QStringLiteral("here"));
    waitUntil([&] { return service->foldersIndexed() == 2 && !service->indexing(); });

    root.reset();
    EXPECT_EQ(LibraryWorkServiceForeign::s_instance, nullptr);
    // The thread may still be leaving the OS for a moment after it was
    // waited for.
    EXPECT_TRUE(testsupport::pumpUntil([] { return testsupport::tasksNamed("hvx-library") == 0; }))
        << "the library thread outlived teardown";
}

} // namespace
