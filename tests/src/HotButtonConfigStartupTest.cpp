// The hot-button grid at start-up: loaded in the Config step after the
// output registry and the audio configuration, given the media library in
// the Library step, and a new data folder seeded through the hot-button
// repository.

#include "src/InitSequence.h"
#include "src/StartupManager.h"

#include "modules/core/config/ConfigManager.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/library/MediaLibraryManagerForeign.h"
#include "modules/storebootstrap/StoreSession.h"
#include "src/startup/StartupProgress.h"
#include "tests/src/CompositionTestSupport.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using composition_test::rootOptions;
using StartupStepNs::StartupStep;

constexpr int kWaitMs = 20000;

TEST(HotButtonConfigStartup, LoadedThirdInTheConfigStepAndGivenTheLibraryNext)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    StoreSession session;
    const BootstrapResult &opened =
        session.open(folder.path(), QStringLiteral("hotbutton_step_arena"), QStringLiteral("hotbutton_step_director"));
    ASSERT_TRUE(opened.ok) << opened.error.toStdString();
    QSqlQuery(opened.stores.arena).exec(QStringLiteral("UPDATE hot_button_grid SET columns = 8, fade_ms = 300"));
    ConfigManager config;
    config.setStores(opened.stores);
    CoreManager core;
    auto root = std::make_unique<InitSequence>(&config, &core, nullptr, nullptr, rootOptions());
    HotButtonConfigManager &hotButtons = root->hotButtonConfig();

    QStringList loads;
    QObject::connect(&root->audioConfig(), &AudioConfigManager::busesChanged, root.get(),
                     [&] { loads << QStringLiteral("audio"); });
    QObject::connect(&hotButtons, &HotButtonConfigManager::horizontalSlotsChanged, root.get(),
                     [&] { loads << QStringLiteral("hot buttons"); });
    bool libraryBeforeItsStep = true;
    QObject::connect(root.get(), &InitSequence::stepStarted, root.get(), [&](StartupStep step) {
        if (step == StartupStep::Library) {
            loads << QStringLiteral("library step");
            libraryBeforeItsStep = hotButtons.mediaLibrary() != nullptr;
        }
    });
    QSignalSpy ready(root.get(), &InitSequence::initReady);
    root->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, kWaitMs));

    EXPECT_EQ(loads, (QStringList{QStringLiteral("audio"), QStringLiteral("hot buttons"),
                                  QStringLiteral("library step")}));
    EXPECT_EQ(hotButtons.horizontalSlots(), 8);
    EXPECT_EQ(hotButtons.fade(), 300u);
    EXPECT_FALSE(libraryBeforeItsStep);
    EXPECT_EQ(hotButtons.mediaLibrary(), MediaLibraryManagerForeign::s_instance);
    EXPECT_NE(hotButtons.mediaLibrary(), nullptr);
    EXPECT_EQ(hotButtons.audioConfig(), &root->audioConfig());
}

// Every hot-button row of a store file, table by table, read through a
// connection of its own.
QStringList hotButtonRows(const QString &file)
{
    const QString name = QStringLiteral("hotbutton_startup_reader");
    QStringList result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open())
            return {QStringLiteral("ERROR: ") + db.lastError().text()};
        for (const char *table : {"hot_button_grid", "hot_button_page", "hot_button", "hot_button_bus",
                                  "hot_button_source", "hot_button_trigger"}) {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QLatin1String(table))))
                result << QStringLiteral("ERROR: ") + query.lastError().text();
            while (query.next()) {
                QStringList fields;
                for (int i = 0; i < query.record().count(); ++i)
                    fields << query.value(i).toString();
                result << QLatin1String(table) + QLatin1Char(' ') + fields.join(QLatin1Char('|'));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

TEST(HotButtonConfigStartup, NewDataFolderGetsOneGridAndOnePageThatLaterStartsKeep)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ConfigManager::setStorageLocationOverride(data.path());
    qint64 now = 0;
    StartupProgress progress{false, [&now] { return now; }};
    const QStringList seeded = {
        QStringLiteral("hot_button_grid 1|5|5|1|800|10|0"),
        QStringLiteral("hot_button_page 1|1|Page 1|1"),
    };
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        auto manager = std::make_unique<StartupManager>(&progress, nullptr, rootOptions());
        QSignalSpy completed(manager.get(), &StartupManager::startupCompleted);
        manager->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return completed.count() == 1; }, kWaitMs));
        manager.reset();
        EXPECT_EQ(hotButtonRows(data.filePath(QStringLiteral("arena.db"))), seeded);
    }
    ConfigManager::setStorageLocationOverride(QString());
}

} // namespace
