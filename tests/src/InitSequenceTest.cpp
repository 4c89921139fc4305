// The composition root on its own: the order of the steps, the life of the
// show thread and the usage index, and what happens when a step never ends.

#include "src/InitSequence.h"

#include "modules/control/config/ControlConfigForeign.h"
#include "modules/control/runtime/ControlRuntimeForeign.h"
#include "modules/core/composition/AppScope.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/core/usage/ShowUsageIndex.h"
#include "modules/outputs/viewmodels/FoundHardwareViewModelForeign.h"
#include "modules/outputs/viewmodels/PatchViewModelForeign.h"
#include "modules/outputs/viewmodels/VenueListViewModelForeign.h"
#include "modules/overlay/config/OverlayConfigForeign.h"
#include "modules/overlay/runtime/OverlayManagerForeign.h"
#include "modules/perimeter/runtime/PerimeterManagerForeign.h"
#include "modules/proofofplay/config/SponsorConfigForeign.h"
#include "modules/proofofplay/runtime/PlayLoggerForeign.h"
#include "modules/proofofplay/runtime/SponsorRangesForeign.h"
#include "modules/sequence/runtime/SequenceManagerForeign.h"
#include "modules/streams/runtime/StreamStripForeign.h"
#include "modules/svlimport/viewmodels/SvlImportForeign.h"
#include "modules/video/runtime/CanvasManagerForeign.h"
#include "modules/video/runtime/ShowDomain.h"
#include "src/appcore/ShowUsageForeign.h"
#include "tests/src/CompositionTestSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using composition_test::MessageLog;
using composition_test::threadsNamedShow;
using StartupStepNs::StartupStep;

constexpr int kWaitMs = 10000;
// Steps that finish do so within a turn of the event loop; a bound this long
// is only reached by the step that is made to stall, even on a loaded machine.
constexpr int kShortBoundMs = 500;

class InitSequenceTest : public ::testing::Test
{
protected:
    std::unique_ptr<InitSequence> makeRoot(InitSequence::Options options = {})
    {
        return std::make_unique<InitSequence>(&config, &core, nullptr, nullptr, composition_test::rootOptions(options));
    }

    ConfigManager config;
    CoreManager core;
};

TEST_F(InitSequenceTest, StepsRunInOrderFromTheNextTurnOfTheEventLoop)
{
    MessageLog log;
    auto root = makeRoot();
    QStringList events;
    QObject::connect(root.get(), &InitSequence::stepStarted, root.get(),
                     [&](StartupStep step) { events << QStringLiteral("step %1").arg(int(step)); });
    QObject::connect(root.get(), &InitSequence::initReady, root.get(), [&] {
        const auto messages = log.messages();
        events << (messages.isEmpty() ? QString() : messages.last().text) << QStringLiteral("initReady");
    });

    root->start();
    EXPECT_TRUE(events.isEmpty()) << qPrintable(events.join(QLatin1Char(',')));

    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains(QStringLiteral("initReady")); }, kWaitMs));
    const QStringList expected = {
        QStringLiteral("step 0"), QStringLiteral("step 1"), QStringLiteral("step 2"), QStringLiteral("step 3"),
        QStringLiteral("step 4"), QStringLiteral("step 5"), QStringLiteral("step 6"), QStringLiteral("step 7"),
        QStringLiteral("Initialization complete"), QStringLiteral("initReady"),
    };
    EXPECT_EQ(events, expected);
}

// The show thread, the usage index singleton and the services binding last
// exactly as long as the root, however far start-up got.
TEST_F(InitSequenceTest, ShowThreadAndPublishedIndexLiveAsLongAsTheRoot)
{
    enum class Reach { NeverStarted, Ready, StalledInVideo };
    const struct
    {
        const char *name;
        Reach reach;
    } cases[] = {
        {"never started", Reach::NeverStarted},
        {"ready", Reach::Ready},
        {"stalled in the Video step", Reach::StalledInVideo},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MessageLog log;
        // A show thread of an earlier root may still be leaving the system
        // for a moment after it was joined.
        ASSERT_TRUE(QTest::qWaitFor([] { return threadsNamedShow() == 0; }, kWaitMs));
        const AppServices *servicesBefore = AppScope::services();

        InitSequence::Options options;
        if (c.reach == Reach::StalledInVideo)
            options.stalledStep = StartupStep::Video;
        auto root = makeRoot(options);
        QSignalSpy started(root.get(), &InitSequence::stepStarted);
        QSignalSpy ready(root.get(), &InitSequence::initReady);

        EXPECT_NE(root->showThread(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([] { return threadsNamedShow() == 1; }, kWaitMs));
        ASSERT_NE(ShowUsageForeign::s_instance, nullptr);
        EXPECT_NE(AppScope::services(), servicesBefore);
        EXPECT_EQ(root->overlayRenderer(), nullptr);

        if (c.reach == Reach::Ready) {
            root->start();
            ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, kWaitMs));
        } else if (c.reach == Reach::StalledInVideo) {
            root->start();
            ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() == 5; }, kWaitMs));
            EXPECT_EQ(ready.count(), 0);
        }

        const QPointer<ShowUsageIndex> index = ShowUsageForeign::s_instance;
        root.reset();

        EXPECT_EQ(ShowUsageForeign::s_instance, nullptr);
        EXPECT_TRUE(index.isNull());
        EXPECT_EQ(AppScope::services(), servicesBefore);
        EXPECT_TRUE(QTest::qWaitFor([] { return threadsNamedShow() == 0; }, kWaitMs));
        EXPECT_FALSE(log.contains(QStringLiteral("Destroyed while thread")));
    }
}

TEST_F(InitSequenceTest, OverdueStepAbandonsStartUpAndIgnoresItsLateLeavingSignal)
{
    using Leaving = void (InitSequence::*)();
    const struct
    {
        StartupStep step;
        const char *name;
        Leaving leaving;
    } cases[] = {
        {StartupStep::Config, "Config", &InitSequence::configLoaded},
        {StartupStep::Library, "Library", &InitSequence::libraryInitialized},
        {StartupStep::Audio, "Audio", &InitSequence::audioInitialized},
        {StartupStep::Video, "Video", &InitSequence::videoInitialized},
        {StartupStep::HotButtons, "HotButtons", &InitSequence::slotsInitialized},
        {StartupStep::Sequences, "Sequences", &InitSequence::sequencesInitialized},
        {StartupStep::Controllers, "Controllers", &InitSequence::keyboardInitialized},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MessageLog log;
        InitSequence::Options options;
        options.stepBound = std::chrono::milliseconds(kShortBoundMs);
        options.stalledStep = c.step;
        auto root = makeRoot(options);
        QSignalSpy started(root.get(), &InitSequence::stepStarted);
        QSignalSpy overdue(root.get(), &InitSequence::stepOverdue);
        QSignalSpy ready(root.get(), &InitSequence::initReady);

        root->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return overdue.count() == 1; }, kWaitMs));
        EXPECT_EQ(overdue.at(0).at(0).value<StartupStep>(), c.step);
        ASSERT_EQ(started.count(), int(c.step) + 1);
        EXPECT_EQ(started.last().at(0).value<StartupStep>(), c.step);
        EXPECT_TRUE(log.contains(QStringLiteral("Start-up step %1 has not finished after %2 ms; start-up is abandoned")
                                     .arg(QLatin1String(c.name))
                                     .arg(kShortBoundMs)));

        // The step finishes after all: nothing moves on.
        emit(root.get()->*c.leaving)();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(started.count(), int(c.step) + 1);
        EXPECT_EQ(ready.count(), 0);
        EXPECT_EQ(overdue.count(), 1);
    }
}

} // namespace

// The singletons of features not built yet are published by the steps, are
// all there once start-up is ready, and are withdrawn by teardown.
TEST_F(InitSequenceTest, StandInSingletonsArePublishedFromTheStepsUntilTeardown)
{
    const struct
    {
        const char *name;
        std::function<const QObject *()> published;
    } singletons[] = {
        {"CanvasManager", [] { return CanvasManagerForeign::s_instance; }},
        {"Patch", [] { return PatchViewModelForeign::s_instance; }},
        {"FoundHardware", [] { return FoundHardwareViewModelForeign::s_instance; }},
        {"Venues", [] { return VenueListViewModelForeign::s_instance; }},
        {"SponsorConfig", [] { return SponsorConfigForeign::s_instance; }},
        {"SponsorRanges", [] { return SponsorRangesForeign::s_instance; }},
        {"PlayLogger", [] { return PlayLoggerForeign::s_instance; }},
        {"StreamStrip", [] { return StreamStripForeign::s_instance; }},
        {"SvlImport", [] { return SvlImportForeign::s_instance; }},
        {"SequenceManager", [] { return SequenceManagerForeign::s_instance; }},
        {"PerimeterManager", [] { return PerimeterManagerForeign::s_instance; }},
        {"OverlayConfig", [] { return OverlayConfigForeign::s_instance; }},
        {"OverlayManager", [] { return OverlayManagerForeign::s_instance; }},
        {"ControlConfig", [] { return ControlConfigForeign::s_instance; }},
        {"ControlRuntime", [] { return ControlRuntimeForeign::s_instance; }},
    };

    MessageLog log;
    auto root = makeRoot();
    QSignalSpy ready(root.get(), &InitSequence::initReady);
    for (const auto &singleton : singletons)
        EXPECT_EQ(singleton.published(), nullptr) << singleton.name << " before start-up";

    root->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, kWaitMs));
    for (const auto &singleton : singletons)
        EXPECT_NE(singleton.published(), nullptr) << singleton.name << " once start-up is ready";

    root.reset();
    for (const auto &singleton : singletons)
        EXPECT_EQ(singleton.published(), nullptr) << singleton.name << " after teardown";
}
