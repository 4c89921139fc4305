#include "modules/core/runtime/CoreManager.h"

#include "tests/modules/core/persistence/PersistenceTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaEnum>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using persistence_test::MessageCapture;

TEST(CoreManagerTest, ToggleViewAlternatesBetweenTheFirstTwoPagesAndAlwaysAnnounces)
{
    struct ToggleCase
    {
        int from;
        int to;
    };
    const ToggleCase cases[] = {{0, 1}, {1, 0}, {3, 0}, {5, 0}, {-1, 0}};
    for (const ToggleCase &c : cases) {
        SCOPED_TRACE(c.from);
        CoreManager core;
        core.setCurrentView(c.from);
        QSignalSpy spy(&core, &CoreManager::currentViewChanged);
        core.toggleView();
        EXPECT_EQ(core.currentView(), c.to);
        EXPECT_EQ(spy.count(), 1);
    }
}

TEST(CoreManagerTest, SettersAnnounceOnlyChanges)
{
    CoreManager core;
    QSignalSpy viewSpy(&core, &CoreManager::currentViewChanged);
    QSignalSpy venueSpy(&core, &CoreManager::activeVenueNameChanged);

    EXPECT_EQ(core.currentView(), CoreManager::SlotsView);
    core.setCurrentView(CoreManager::SlotsView);
    EXPECT_EQ(viewSpy.count(), 0);
    // The overlays page has no name but is a page all the same.
    core.setCurrentView(5);
    EXPECT_EQ(core.currentView(), 5);
    EXPECT_EQ(viewSpy.count(), 1);

    EXPECT_TRUE(core.activeVenueName().isEmpty());
    core.setActiveVenueName(QString());
    EXPECT_EQ(venueSpy.count(), 0);
    core.setActiveVenueName(QStringLiteral("North Arena"));
    core.setActiveVenueName(QStringLiteral("North Arena"));
    EXPECT_EQ(core.activeVenueName(), QStringLiteral("North Arena"));
    EXPECT_EQ(venueSpy.count(), 1);
}

TEST(CoreManagerTest, UserInterfaceSeesPropertiesAndPageNames)
{
    CoreManager core;
    ASSERT_TRUE(core.setProperty("currentView", 4));
    EXPECT_EQ(core.currentView(), int(CoreManager::SettingsView));
    ASSERT_TRUE(core.setProperty("activeVenueName", QStringLiteral("Dome")));
    EXPECT_EQ(core.property("activeVenueName").toString(), QStringLiteral("Dome"));

    const QMetaEnum views = QMetaEnum::fromType<CoreManager::View>();
    const std::pair<const char *, int> expected[] = {
        {"SlotsView", 0}, {"ShowsView", 1}, {"RibbonView", 2}, {"LibraryView", 3}, {"SettingsView", 4},
    };
    EXPECT_EQ(views.keyCount(), int(std::size(expected)));
    for (const auto &[key, value] : expected)
        EXPECT_EQ(views.keyToValue(key), value) << key;

    const QMetaObject &meta = CoreManager::staticMetaObject;
    EXPECT_STREQ(meta.classInfo(meta.indexOfClassInfo("QML.Singleton")).value(), "true");
    EXPECT_GE(meta.indexOfMethod("restart()"), 0);
    EXPECT_GE(meta.indexOfSlot("toggleView()"), 0);
}

// Records what restart() asked to start and answers with a chosen outcome.
struct StartRecord
{
    int calls = 0;
    QString program;
    QStringList arguments;
    QString workingDirectory;
};

CoreManager::ProcessStarter recordingStarter(StartRecord *record, bool started)
{
    return [record, started](const QString &program, const QStringList &arguments,
                             const QString &workingDirectory) {
        ++record->calls;
        record->program = program;
        record->arguments = arguments;
        record->workingDirectory = workingDirectory;
        return started;
    };
}

// The successor starts only when the entry point asks for it after teardown;
// until then this console still holds its stores and data folder.
TEST(CoreManagerTest, RestartStartsThisProgramAgainOnlyAfterTeardown)
{
    StartRecord record;
    {
        CoreManager core;
        core.setProcessStarter(recordingStarter(&record, true));
        QSignalSpy requested(&core, &CoreManager::restartRequested);

        core.restart();

        EXPECT_EQ(requested.count(), 1) << "the main window quits on this signal";
        EXPECT_EQ(record.calls, 0) << "nothing may start while this console still runs";
    }
    MessageCapture capture;
    CoreManager::startRequestedSuccessor();

    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.program, QCoreApplication::applicationFilePath());
    EXPECT_EQ(record.arguments, QCoreApplication::arguments().mid(1));
    EXPECT_EQ(record.workingDirectory, QDir::currentPath());
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join(QLatin1Char('\n')).toStdString();

    // One request starts one successor.
    CoreManager::startRequestedSuccessor();
    EXPECT_EQ(record.calls, 1);
}

TEST(CoreManagerTest, NothingStartsWithoutARestartRequest)
{
    StartRecord record;
    CoreManager core;
    core.setProcessStarter(recordingStarter(&record, true));
    CoreManager::startRequestedSuccessor();
    EXPECT_EQ(record.calls, 0);
}

TEST(CoreManagerTest, ASuccessorThatCannotStartIsLoggedAndTheProgramEndsWithoutOne)
{
    StartRecord record;
    {
        CoreManager core;
        core.setProcessStarter(recordingStarter(&record, false));
        QSignalSpy requested(&core, &CoreManager::restartRequested);
        core.restart();
        EXPECT_EQ(requested.count(), 1);
    }
    MessageCapture capture;
    CoreManager::startRequestedSuccessor();

    EXPECT_EQ(record.calls, 1);
    const QString expected =
        QStringLiteral("restart failed: could not start %1").arg(QCoreApplication::applicationFilePath());
    EXPECT_EQ(capture.texts(QtWarningMsg, persistence_test::kConfigCategory), QStringList{expected});
}

} // namespace
