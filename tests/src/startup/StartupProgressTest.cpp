#include "src/startup/StartupProgress.h"
#include "tests/src/startup/QStringPrinting.h"

#include <QCoreApplication>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

using StartupStepNs::StartupStep;

namespace {

// A progress model on a clock the test moves by hand; tick() is the tick
// timer's slot, called here directly instead of waiting for the timer.
class StartupProgressTest : public ::testing::Test
{
protected:
    void tick() { QMetaObject::invokeMethod(&progress, "tick", Qt::DirectConnection); }
    bool timerRunning() const { return progress.findChild<QTimer *>()->isActive(); }

    qint64 now = 0;
    StartupProgress progress{false, [this] { return now; }};
    QSignalSpy changed{&progress, &StartupProgress::changed};
};

} // namespace

TEST_F(StartupProgressTest, BeforeTheFirstStepNothingIsCounted)
{
    EXPECT_EQ(progress.phase(), StartupProgress::Loading);
    EXPECT_EQ(progress.statusText(), QStringLiteral("Starting…"));
    EXPECT_EQ(progress.counterText(), QString());
    EXPECT_EQ(progress.fraction(), 0.0);
    EXPECT_TRUE(timerRunning());
}

TEST_F(StartupProgressTest, EachStepHasItsTextCounterAndFraction)
{
    struct StepCase
    {
        StartupStep step;
        QString status;
        QString counter;
        double fraction;
    };
    const StepCase cases[] = {
        {StartupStep::Config, QStringLiteral("Loading configuration…"), QStringLiteral("1 / 8"), 0.0625},
        {StartupStep::Library, QStringLiteral("Loading media library…"), QStringLiteral("2 / 8"), 0.1875},
        {StartupStep::Engine, QStringLiteral("Starting media engine…"), QStringLiteral("3 / 8"), 0.3125},
        {StartupStep::Audio, QStringLiteral("Starting audio…"), QStringLiteral("4 / 8"), 0.4375},
        {StartupStep::Video, QStringLiteral("Starting video canvases…"), QStringLiteral("5 / 8"), 0.5625},
        {StartupStep::HotButtons, QStringLiteral("Loading hot buttons…"), QStringLiteral("6 / 8"), 0.6875},
        {StartupStep::Sequences, QStringLiteral("Loading sequences…"), QStringLiteral("7 / 8"), 0.8125},
        {StartupStep::Controllers, QStringLiteral("Connecting controllers…"), QStringLiteral("8 / 8"), 0.9375},
    };
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.counter.toStdString());
        changed.clear();
        progress.beginStep(c.step);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(progress.phase(), StartupProgress::Loading);
        EXPECT_EQ(progress.statusText(), c.status);
        EXPECT_EQ(progress.counterText(), c.counter);
        EXPECT_DOUBLE_EQ(progress.fraction(), c.fraction);
    }
}

TEST_F(StartupProgressTest, StepTurnsSlowOnTheFirstTickAfterThreeSecondsAndBackOnTheNextStep)
{
    // Time spent before the step does not count towards it.
    now = 5000;
    progress.beginStep(StartupStep::Engine);
    changed.clear();

    now = 7999;
    tick();
    EXPECT_EQ(progress.phase(), StartupProgress::Loading);
    EXPECT_EQ(changed.count(), 1);

    now = 8000;
    tick();
    EXPECT_EQ(progress.phase(), StartupProgress::Slow);
    EXPECT_EQ(progress.slowTitle(), QStringLiteral("Starting media engine… 3 s"));
    EXPECT_EQ(progress.counterText(), QStringLiteral("3 / 8"));

    // Every tick re-announces, so the seconds count up.
    now = 9999;
    tick();
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(progress.elapsedInStep(), 4999);
    EXPECT_EQ(progress.slowTitle(), QStringLiteral("Starting media engine… 4 s"));

    progress.beginStep(StartupStep::Audio);
    EXPECT_EQ(progress.phase(), StartupProgress::Loading);
    EXPECT_EQ(progress.elapsedInStep(), 0);
    tick();
    EXPECT_EQ(progress.phase(), StartupProgress::Loading);
}

TEST_F(StartupProgressTest, SlowDetailNamesWhatTheStepWaitsFor)
{
    struct DetailCase
    {
        QStringList names;
        QString detail;
    };
    const DetailCase cases[] = {
        {{}, QString()},
        {{QStringLiteral("Deck A")}, QStringLiteral("Waiting for Deck A")},
        {{QStringLiteral("Deck A"), QStringLiteral("Pad")}, QStringLiteral("Waiting for Deck A and Pad")},
        {{QStringLiteral("Deck A"), QStringLiteral("Pad"), QStringLiteral("Fader")},
         QStringLiteral("Waiting for Deck A, Pad and 1 more")},
        {{QStringLiteral("%1"), QStringLiteral("%2"), QStringLiteral("x"), QStringLiteral("y")},
         QStringLiteral("Waiting for %1, %2 and 2 more")},
    };
    progress.beginStep(StartupStep::Controllers);
    for (const DetailCase &c : cases) {
        SCOPED_TRACE(c.detail.toStdString());
        progress.setWaitingFor(c.names);
        EXPECT_EQ(progress.slowDetail(), c.detail);
    }
}

TEST_F(StartupProgressTest, WaitingListAnnouncesOnlyChangesAndIsClearedByTheNextStep)
{
    progress.beginStep(StartupStep::Controllers);
    changed.clear();

    const QStringList names{QStringLiteral("Deck A"), QStringLiteral("Pad")};
    progress.setWaitingFor(names);
    EXPECT_EQ(changed.count(), 1);
    progress.setWaitingFor(names);
    EXPECT_EQ(changed.count(), 1);
    progress.setWaitingFor({QStringLiteral("Pad")});
    EXPECT_EQ(changed.count(), 2);

    progress.beginStep(StartupStep::Controllers);
    EXPECT_EQ(progress.slowDetail(), QString());
}

TEST_F(StartupProgressTest, ReadyIsFinalExceptForFailure)
{
    progress.beginStep(StartupStep::Sequences);
    // The window handlers mark it ready through a queued call.
    ASSERT_TRUE(QMetaObject::invokeMethod(&progress, "markReady", Qt::QueuedConnection));
    QCoreApplication::processEvents();

    EXPECT_EQ(progress.phase(), StartupProgress::Ready);
    EXPECT_EQ(progress.statusText(), QStringLiteral("Ready"));
    EXPECT_EQ(progress.counterText(), QString());
    EXPECT_EQ(progress.fraction(), 1.0);
    EXPECT_FALSE(timerRunning());

    changed.clear();
    now = 60000;
    tick();
    progress.beginStep(StartupStep::Controllers);
    progress.markReady();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(progress.phase(), StartupProgress::Ready);
    EXPECT_EQ(progress.counterText(), QString());

    progress.fail(QStringLiteral("The main window could not open"), QStringLiteral("qrc:/Main.qml:3 oops"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(progress.phase(), StartupProgress::Error);
    EXPECT_EQ(progress.errorTitle(), QStringLiteral("The main window could not open"));
    EXPECT_EQ(progress.errorDetail(), QStringLiteral("qrc:/Main.qml:3 oops"));
}

TEST_F(StartupProgressTest, FailureStopsTheTimerAndIgnoresLaterSteps)
{
    progress.beginStep(StartupStep::Video);
    now = 4000;
    tick();
    ASSERT_EQ(progress.phase(), StartupProgress::Slow);

    progress.fail(QStringLiteral("The setup window could not open"), QStringLiteral("detail"));
    EXPECT_EQ(progress.phase(), StartupProgress::Error);
    EXPECT_FALSE(timerRunning());

    changed.clear();
    tick();
    progress.beginStep(StartupStep::HotButtons);
    progress.markReady();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(progress.phase(), StartupProgress::Error);
    EXPECT_EQ(progress.counterText(), QStringLiteral("5 / 8"));
}

TEST_F(StartupProgressTest, PropertiesAsTheSplashSeesThem)
{
    const QMetaObject *meta = progress.metaObject();
    QStringList names;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        names << QString::fromLatin1(meta->property(i).name());
    EXPECT_EQ(names, QStringList({"phase", "statusText", "counterText", "fraction", "slowTitle", "slowDetail",
                                  "errorTitle", "errorDetail", "reducedMotion", "version"}));
    for (const char *constant : {"reducedMotion", "version"})
        EXPECT_TRUE(meta->property(meta->indexOfProperty(constant)).isConstant()) << constant;

    EXPECT_EQ(progress.property("version").toString(), QStringLiteral("Version 1.0.0"));
    EXPECT_FALSE(progress.reducedMotion());
    EXPECT_TRUE(StartupProgress(true).reducedMotion());
}

TEST(StartupProgressQuit, QuitEndsTheEventLoopWithCodeOne)
{
    // Ending the application's loop cannot be undone in this process, so it
    // runs in a child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto runAndQuit = [] {
        StartupProgress progress(false);
        QTimer::singleShot(0, &progress, [&] { QMetaObject::invokeMethod(&progress, "quit"); });
        std::exit(QCoreApplication::exec());
    };
    EXPECT_EXIT(runAndQuit(), testing::ExitedWithCode(1), "");
}
