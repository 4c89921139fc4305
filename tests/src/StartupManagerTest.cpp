// The start-up manager in-process over a data folder of its own: what it logs
// and in which order, which window it asks for, the singletons it and the
// composition root publish, a store it must not touch, and a start-up that
// never ends.

#include "src/StartupManager.h"

#include "modules/core/config/ConfigManager.h"
#include "modules/core/logging/LogFilterProxyModel.h"
#include "modules/core/logging/LoggingModel.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/core/usage/ShowUsageIndex.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/MediaLibraryManager.h"
#include "modules/library/MediaLibraryManagerForeign.h"
#include "modules/storebootstrap/StoreSession.h"
#include "src/appcore/ConfigForeign.h"
#include "src/appcore/CoreManagerForeign.h"
#include "src/appcore/LogFilterModelForeign.h"
#include "src/appcore/LogModelForeign.h"
#include "src/appcore/ShowUsageForeign.h"
#include "src/startup/MessageHandler.h"
#include "src/startup/StartupProgress.h"
#include "tests/src/CompositionTestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

Q_IMPORT_QML_PLUGIN(App_CorePlugin)
Q_IMPORT_QML_PLUGIN(App_LibraryPlugin)

namespace {

using composition_test::rootOptions;
using composition_test::threadsNamedShow;
using StartupStepNs::StartupStep;

Q_LOGGING_CATEGORY(lcTestTeardown, "svl.core.config")

constexpr int kWaitMs = 10000;
// Steps that finish do so within a turn of the event loop; a bound this long
// is only reached by the step that is made to stall, even on a loaded machine.
constexpr int kShortBoundMs = 500;

const QStringList kStepLines = {
    QStringLiteral("\"Loading configuration…\""), QStringLiteral("\"Loading media library…\""),
    QStringLiteral("\"Starting media engine…\""), QStringLiteral("\"Starting audio…\""),
    QStringLiteral("\"Starting video canvases…\""), QStringLiteral("\"Loading hot buttons…\""),
    QStringLiteral("\"Loading sequences…\""), QStringLiteral("\"Connecting controllers…\""),
};

// Logs one line on its way out, as a module torn down by the root would.
class TeardownProbe : public QObject
{
public:
    using QObject::QObject;
    ~TeardownProbe() override { qCInfo(lcTestTeardown) << "teardown probe gone"; }
};

// Where the first line ending in each text is, in order; -1 for a text not
// found after the previous one.
QList<int> positionsInOrder(const QStringList &lines, const QStringList &texts)
{
    QList<int> positions;
    int from = 0;
    for (const QString &text : texts) {
        int found = -1;
        for (int i = from; i < lines.size(); ++i) {
            if (lines.at(i).endsWith(QLatin1Char(' ') + text)) {
                found = i;
                break;
            }
        }
        positions << found;
        if (found >= 0)
            from = found + 1;
    }
    return positions;
}

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

class StartupManagerTest : public ::testing::Test
{
protected:
    StartupManagerTest()
    {
        EXPECT_TRUE(data.isValid());
        ConfigManager::setStorageLocationOverride(data.path());
    }
    ~StartupManagerTest() override { ConfigManager::setStorageLocationOverride(QString()); }

    QString dataFile(const QString &name) const { return data.filePath(name); }

    QStringList appLogLines() const
    {
        QFile file(dataFile(QStringLiteral("logs/app.log")));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    void markSetupCompleted()
    {
        QSettings profile(dataFile(QStringLiteral("settings.ini")), QSettings::IniFormat);
        profile.setValue(QStringLiteral("setupCompleted"), true);
    }

    QTemporaryDir data;
    qint64 now = 0;
    StartupProgress progress{false, [this] { return now; }};
};

TEST_F(StartupManagerTest, AsksForTheRightWindowOnceTheRootIsReady)
{
    const struct
    {
        const char *name;
        bool setupCompleted;
        QStringList untilReady;
        QStringList afterFinishSetup;
    } cases[] = {
        {"first run", false,
         {QStringLiteral("startupCompleted"), QStringLiteral("setupVisible true"), QStringLiteral("showSetup")},
         {QStringLiteral("setupVisible false"), QStringLiteral("loadMainWindow")}},
        {"set up", true, {QStringLiteral("startupCompleted"), QStringLiteral("loadMainWindow")}, {}},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        ConfigManager::setStorageLocationOverride(folder.path());
        if (c.setupCompleted) {
            QSettings profile(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
            profile.setValue(QStringLiteral("setupCompleted"), true);
        }

        StartupManager manager(&progress, nullptr, rootOptions());
        QSignalSpy steps(manager.initSequence(), &InitSequence::stepStarted);
        QStringList events;
        QObject::connect(&manager, &StartupManager::startupCompleted, &manager,
                         [&] { events << QStringLiteral("startupCompleted"); });
        QObject::connect(&manager, &StartupManager::setupVisibleChanged, &manager, [&] {
            events << (manager.setupVisible() ? QStringLiteral("setupVisible true")
                                              : QStringLiteral("setupVisible false"));
        });
        QObject::connect(&manager, &StartupManager::showSetup, &manager, [&] { events << QStringLiteral("showSetup"); });
        QObject::connect(&manager, &StartupManager::loadMainWindow, &manager,
                         [&] { events << QStringLiteral("loadMainWindow"); });

        manager.start();
        manager.start();
        EXPECT_TRUE(events.isEmpty());
        EXPECT_EQ(steps.count(), 0);

        ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= c.untilReady.size(); }, kWaitMs));
        EXPECT_EQ(events, c.untilReady);
        EXPECT_EQ(steps.count(), 8);
        EXPECT_EQ(progress.counterText(), QStringLiteral("8 / 8"));

        // From the setup window and from the setup flow's completion action;
        // on a console already set up there is nothing to finish, and a stray
        // call must not open a second main window.
        events.clear();
        manager.finishSetup();
        manager.finishSetup();
        EXPECT_EQ(events, c.afterFinishSetup);
        EXPECT_TRUE(ConfigManager::isSetupCompleted());
        QSettings profile(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        EXPECT_TRUE(profile.value(QStringLiteral("setupCompleted")).toBool());
    }
    ConfigManager::setStorageLocationOverride(data.path());
}

// The whole start reaches the log file in order, and so does what the
// composition root logs while it is torn down.
TEST_F(StartupManagerTest, LogFileHoldsTheStartInOrderAndTheTeardown)
{
    markSetupCompleted();
    auto manager = std::make_unique<StartupManager>(&progress, nullptr, rootOptions());
    QSignalSpy completed(manager.get(), &StartupManager::startupCompleted);
    new TeardownProbe(manager->initSequence());
    manager->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return completed.count() == 1; }, kWaitMs));
    manager.reset();

    QStringList expected = {QStringLiteral("Data folder: %1 (--data-dir)").arg(data.path())};
    expected << kStepLines << QStringLiteral("Initialization complete") << QStringLiteral("Startup complete")
             << QStringLiteral("teardown probe gone");
    const QStringList lines = appLogLines();
    EXPECT_FALSE(positionsInOrder(lines, expected).contains(-1)) << qPrintable(lines.join(QLatin1Char('\n')));
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("Destroyed while thread"))) << qPrintable(line);

    // Qt's own handler is back, and nothing points at the log model any more.
    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    EXPECT_NE(previous, &messageHandler);
    qInstallMessageHandler(previous);
    EXPECT_EQ(s_logModel, nullptr);
}

TEST_F(StartupManagerTest, SingletonsArePublishedWhileTheirOwnersLive)
{
    auto manager = std::make_unique<StartupManager>(&progress, nullptr, rootOptions());
    QSignalSpy completed(manager.get(), &StartupManager::startupCompleted);
    manager->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return completed.count() == 1; }, kWaitMs));

    const QList<QPointer<QObject>> published = {
        ConfigForeign::s_instance, CoreManagerForeign::s_instance, LogModelForeign::s_instance,
        LogFilterModelForeign::s_instance, ShowUsageForeign::s_instance,
    };
    for (const QPointer<QObject> &object : published)
        ASSERT_FALSE(object.isNull());

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    {
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import App.Core
            QtObject {
                property string folder: Config.storageLocation
                property string venue: CoreManager.activeVenueName
                property bool logged: LogModel.count > 0
                property bool filterShows: LogFilterModel.rowCount() === LogModel.count
                property int usageKinds: ShowUsage.usageOf("bus", "b1").length
            }
        )", QUrl());
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << qPrintable(component.errorString());
        EXPECT_EQ(object->property("folder").toString(), data.path());
        EXPECT_EQ(object->property("venue").toString(), QStringLiteral("Venue"));
        EXPECT_TRUE(object->property("logged").toBool());
        EXPECT_TRUE(object->property("filterShows").toBool());
        EXPECT_EQ(object->property("usageKinds").toInt(), 3);
    }
    for (const QPointer<QObject> &object : published)
        EXPECT_EQ(QJSEngine::objectOwnership(object.data()), QJSEngine::CppOwnership);
    engine.collectGarbage();
    for (const QPointer<QObject> &object : published)
        EXPECT_FALSE(object.isNull());

    manager.reset();
    EXPECT_EQ(ConfigForeign::s_instance, nullptr);
    EXPECT_EQ(CoreManagerForeign::s_instance, nullptr);
    EXPECT_EQ(LogModelForeign::s_instance, nullptr);
    EXPECT_EQ(LogFilterModelForeign::s_instance, nullptr);
    EXPECT_EQ(ShowUsageForeign::s_instance, nullptr);
    for (const QPointer<QObject> &object : published)
        EXPECT_TRUE(object.isNull());
}

// The library opens arena.db of the data folder on a connection of its own,
// seeds its categories once, sets analyses cut off by a stop back to pending
// at the next start, and leaves no write-ahead log behind.
TEST_F(StartupManagerTest, LibraryOpensItsOwnConnectionAndRecoversAtEveryStart)
{
    const auto categories = [](const QSqlDatabase &db) {
        QStringList rows;
        QSqlQuery query(db);
        query.exec(QStringLiteral("SELECT sort_order, name, color FROM tag_categories ORDER BY sort_order"));
        while (query.next())
            rows << QStringLiteral("%1 %2 %3").arg(query.value(0).toString(), query.value(1).toString(),
                                                   query.value(2).toString());
        return rows;
    };
    const QStringList defaults = {
        QStringLiteral("0 Genre #0181c9"), QStringLiteral("1 Mood #48b95e"), QStringLiteral("2 Usage #f6a125"),
        QStringLiteral("3 Tempo #ec1941"), QStringLiteral("4 Era #00aef3"),  QStringLiteral("5 Custom #cccccc"),
    };
    const QString wal = dataFile(QStringLiteral("arena.db-wal"));

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        auto manager = std::make_unique<StartupManager>(&progress);
        QSignalSpy completed(manager.get(), &StartupManager::startupCompleted);
        manager->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return completed.count() == 1; }, kWaitMs));

        const QPointer<MediaLibraryManager> library = MediaLibraryManagerForeign::s_instance;
        ASSERT_FALSE(library.isNull());
        ASSERT_TRUE(library->isInitialized());
        MediaLibraryDatabase *database = library->libraryDatabase();
        EXPECT_EQ(database->databasePath(), dataFile(QStringLiteral("arena.db")));
        // The stores' own connection stays open beside it.
        EXPECT_TRUE(database->connectionName().startsWith(QStringLiteral("svl_media_library-")));
        EXPECT_TRUE(QSqlDatabase::database(QStringLiteral("hvx_arena"), false).isOpen());
        EXPECT_EQ(categories(database->database()), defaults);

        QSqlQuery query(database->database());
        if (start == 1) {
            ASSERT_TRUE(query.exec(QStringLiteral(
                "INSERT INTO media_entries (id, relative_path, filename, media_type, analysis_status) "
                "VALUES ('cut-off', '/m/a.wav', 'a.wav', 'Audio', 'analyzing')")));
        } else {
            ASSERT_TRUE(query.exec(QStringLiteral("SELECT analysis_status FROM media_entries WHERE id = 'cut-off'")));
            ASSERT_TRUE(query.next());
            EXPECT_EQ(query.value(0).toString(), QStringLiteral("pending"));
        }
        query.finish();

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import App.Library
            QtObject {
                property bool open: MediaLibraryManager.isInitialized
                property int entries: MediaLibraryManager.mediaCount
            }
        )", QUrl());
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << qPrintable(component.errorString());
        EXPECT_TRUE(object->property("open").toBool());
        EXPECT_EQ(object->property("entries").toInt(), 1);
        object.reset();

        manager.reset();
        EXPECT_EQ(MediaLibraryManagerForeign::s_instance, nullptr);
        EXPECT_TRUE(library.isNull());
        EXPECT_TRUE(!QFileInfo::exists(wal) || QFileInfo(wal).size() == 0);
    }

    const QStringList lines = appLogLines();
    EXPECT_FALSE(positionsInOrder(lines, {QStringLiteral("Media library manager initialized"),
                                          QStringLiteral("Reset 1 stuck analysis entries to pending"),
                                          QStringLiteral("Media library manager initialized")})
                     .contains(-1))
        << qPrintable(lines.join(QLatin1Char('\n')));
}

// A store written by a newer build: the start goes on without stores, and the
// store is not changed by a single byte.
TEST_F(StartupManagerTest, NewerArenaStoreIsReportedAndLeftUntouched)
{
    {
        StoreSession session;
        ASSERT_TRUE(session.open(data.path(), QStringLiteral("prep_arena"), QStringLiteral("prep_director")).ok);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bump"));
        db.setDatabaseName(dataFile(QStringLiteral("arena.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA user_version = 31")));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bump"));
    const QByteArray arenaBefore = fileHash(dataFile(QStringLiteral("arena.db")));
    ASSERT_FALSE(arenaBefore.isEmpty());

    auto manager = std::make_unique<StartupManager>(&progress, nullptr, rootOptions());
    EXPECT_TRUE(manager->storeError().contains(QStringLiteral("newer than this build"))) << qPrintable(manager->storeError());
    QSignalSpy completed(manager.get(), &StartupManager::startupCompleted);
    manager->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return completed.count() == 1; }, kWaitMs));
    EXPECT_EQ(CoreManagerForeign::s_instance->activeVenueName(), QString());
    manager.reset();

    const QStringList lines = appLogLines();
    const QString critical = QStringLiteral("[CRITICAL] [core.config] Could not open arena.db/director.db: \"%1\"")
                                 .arg(QStringLiteral("%1 is version 31, newer than this build (30)")
                                          .arg(dataFile(QStringLiteral("arena.db"))));
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.endsWith(critical); }))
        << qPrintable(lines.join(QLatin1Char('\n')));
    // Not locked by anybody: the second critical line stays out.
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Another process is converting data")));
    EXPECT_FALSE(positionsInOrder(lines, {QStringLiteral("Initialization complete"), QStringLiteral("Startup complete")})
                     .contains(-1));

    EXPECT_EQ(fileHash(dataFile(QStringLiteral("arena.db"))), arenaBefore);
}

// A step that never ends turns the splash to its error row naming the step;
// the step finishing later changes nothing, and the manager still tears down
// cleanly in the middle of start-up.
TEST_F(StartupManagerTest, StepThatNeverEndsFailsStartUpNamingTheStep)
{
    InitSequence::Options options;
    options.stepBound = std::chrono::milliseconds(kShortBoundMs);
    options.stalledStep = StartupStep::HotButtons;
    auto manager = std::make_unique<StartupManager>(&progress, nullptr, rootOptions(options));
    QSignalSpy completed(manager.get(), &StartupManager::startupCompleted);
    QSignalSpy setup(manager.get(), &StartupManager::showSetup);
    QSignalSpy main(manager.get(), &StartupManager::loadMainWindow);
    manager->start();

    ASSERT_TRUE(QTest::qWaitFor([&] { return progress.phase() == StartupProgress::Error; }, kWaitMs));
    EXPECT_EQ(progress.errorTitle(), QStringLiteral("Start-up did not finish"));
    EXPECT_TRUE(progress.errorDetail().contains(QStringLiteral("HotButtons"))) << qPrintable(progress.errorDetail());

    emit manager->initSequence()->slotsInitialized();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(progress.phase(), StartupProgress::Error);
    EXPECT_EQ(completed.count(), 0);
    EXPECT_EQ(setup.count() + main.count(), 0);

    EXPECT_EQ(threadsNamedShow(), 1);
    manager.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return threadsNamedShow() == 0; }, kWaitMs));
    EXPECT_EQ(ShowUsageForeign::s_instance, nullptr);
    const QStringList lines = appLogLines();
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Destroyed while thread")));
    EXPECT_FALSE(positionsInOrder(lines, {QStringLiteral("Start-up step HotButtons has not finished after %1 ms; "
                                                         "start-up is abandoned").arg(kShortBoundMs)})
                     .contains(-1));
}

} // namespace
