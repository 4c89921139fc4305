// The mirror of one engine source: what each state change, position, loop
// and fault event does to it, following another source, several mirrors of
// one source, and mirrors that go while the facade reports.
#include "modules/audio/runtime/AudioSourceStatus.h"

#include "engine/bridge/EngineFault.h"
#include "tests/modules/audio/runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

using ctl::SourceState;
using runtimetest::BridgeHarness;

// Every signal of a status, by name, in the order emitted.
void recordSignals(AudioSourceStatus &status, QStringList &log)
{
    const auto record = [&](const char *name, auto signal) {
        QObject::connect(&status, signal, &status, [&log, name] { log << QLatin1String(name); });
    };
    record("positionChanged", &AudioSourceStatus::positionChanged);
    record("lengthChanged", &AudioSourceStatus::lengthChanged);
    record("stateChanged", &AudioSourceStatus::stateChanged);
    record("errorStateChanged", &AudioSourceStatus::errorStateChanged);
    record("currentSectionChanged", &AudioSourceStatus::currentSectionChanged);
    record("titleChanged", &AudioSourceStatus::titleChanged);
    record("loopIterationChanged", &AudioSourceStatus::loopIterationChanged);
    record("started", &AudioSourceStatus::started);
    record("stopped", &AudioSourceStatus::stopped);
}

class AudioSourceStatusTest : public ::testing::Test
{
protected:
    // The facade reports, on its own thread, as its engine would.
    void state(const QString &id, SourceState from, SourceState to)
    {
        harness.run([&](engine::AudioBridge &b) { emit b.sourceStateChanged(id, from, to); });
        harness.settle();
    }
    void position(const QString &id, qint64 ms)
    {
        harness.run([&](engine::AudioBridge &b) { emit b.sourcePositionUpdated(id, ms); });
        harness.settle();
    }
    void fault(const QString &id, std::int32_t kind, const QString &message)
    {
        harness.run([&](engine::AudioBridge &b) { emit b.faultOccurred({id, {}, kind, false, message}); });
        harness.settle();
    }

    BridgeHarness harness;
};

TEST_F(AudioSourceStatusTest, StateChangesSetTheFlagsAndSignalInOrder)
{
    const struct
    {
        const char *name;
        SourceState before;
        SourceState from;
        SourceState to;
        QStringList signalNames;
        bool playing;
        bool paused;
        bool error;
    } cases[] = {
        {"paused to playing", SourceState::Paused, SourceState::Paused, SourceState::Playing,
         {"stateChanged", "lengthChanged", "started"}, true, false, false},
        {"playing to stopping", SourceState::Playing, SourceState::Playing, SourceState::Stopping,
         {"stateChanged", "lengthChanged", "stopped"}, false, false, false},
        {"playing to paused", SourceState::Playing, SourceState::Playing, SourceState::Paused,
         {"stateChanged", "lengthChanged", "stopped"}, false, true, false},
        {"playing to error", SourceState::Playing, SourceState::Playing, SourceState::Error,
         {"stateChanged", "lengthChanged", "errorStateChanged", "stopped"}, false, false, true},
        {"error to ready", SourceState::Error, SourceState::Error, SourceState::Ready,
         {"stateChanged", "lengthChanged", "errorStateChanged"}, false, false, false},
        {"ready to playing", SourceState::Ready, SourceState::Ready, SourceState::Playing,
         {"stateChanged", "lengthChanged", "started"}, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AudioSourceStatus status(QStringLiteral("s"), harness.bridge);
        state(QStringLiteral("s"), SourceState::Empty, c.before);
        fault(QStringLiteral("s"), engine::EngineFault::Decode, QStringLiteral("bad packet"));
        QStringList log;
        recordSignals(status, log);

        state(QStringLiteral("s"), c.from, c.to);

        EXPECT_EQ(log, c.signalNames);
        EXPECT_EQ(status.state(), c.to);
        EXPECT_EQ(status.isPlaying(), c.playing);
        EXPECT_EQ(status.isPaused(), c.paused);
        EXPECT_EQ(status.hasError(), c.error);
        // An error keeps the decode message; any other state clears it.
        EXPECT_EQ(status.errorMessage(), c.error ? QStringLiteral("bad packet") : QString());
    }
}

TEST_F(AudioSourceStatusTest, PositionsLoopsAndFaultsOfTheFollowedSourceOnly)
{
    AudioSourceStatus status(QStringLiteral("s"), harness.bridge);
    QStringList log;
    recordSignals(status, log);

    position(QStringLiteral("s"), 1234);
    position(QStringLiteral("s"), 1234);
    position(QStringLiteral("other"), 99);
    EXPECT_EQ(log, QStringList{QStringLiteral("positionChanged")});
    EXPECT_DOUBLE_EQ(status.position(), 1.234);
    EXPECT_DOUBLE_EQ(status.remaining(), status.length() - 1.234) << "not clamped";
    EXPECT_LT(status.remaining(), 0.0);

    log.clear();
    harness.run([](engine::AudioBridge &b) {
        emit b.sourceLoopStateUpdated(QStringLiteral("s"), 2, true);
        emit b.sourceLoopStateUpdated(QStringLiteral("s"), 2, false);
    });
    harness.settle();
    EXPECT_EQ(log, QStringList{QStringLiteral("loopIterationChanged")});
    EXPECT_TRUE(status.inLoop());

    // A decode fault names the problem once per text; it does not make an
    // error state, and faults of other kinds say nothing about the source.
    log.clear();
    fault(QStringLiteral("s"), engine::EngineFault::Decode, QStringLiteral("bad packet"));
    fault(QStringLiteral("s"), engine::EngineFault::Decode, QStringLiteral("bad packet"));
    fault(QStringLiteral("s"), engine::EngineFault::Device, QStringLiteral("gone"));
    fault(QStringLiteral("other"), engine::EngineFault::Decode, QStringLiteral("elsewhere"));
    EXPECT_EQ(log, QStringList{QStringLiteral("errorStateChanged")});
    EXPECT_EQ(status.errorMessage(), QStringLiteral("bad packet"));
    EXPECT_FALSE(status.hasError());
}

TEST_F(AudioSourceStatusTest, LengthIsTheEnginesDurationOfTheLoadedSource)
{
    AudioSourceStatus status(QStringLiteral("tone"), harness.bridge);
    const QString path = QString::fromStdString(facadetest::toneFile(2000));
    harness.run([&](engine::AudioBridge &b) {
        ASSERT_TRUE(b.loadSource(QStringLiteral("tone"), path, {QStringLiteral("music")}, 0.0, {}));
    });
    harness.settle();
    EXPECT_NEAR(status.length(), 2.0, 0.05);
    EXPECT_EQ(status.state(), SourceState::Ready);
}

TEST_F(AudioSourceStatusTest, FollowingAnotherSourceStartsAfreshWithSixSignals)
{
    AudioSourceStatus status(QStringLiteral("voice"), harness.bridge);
    status.setTitle(QStringLiteral("Anthem"));
    state(QStringLiteral("voice"), SourceState::Ready, SourceState::Playing);
    position(QStringLiteral("voice"), 500);
    QStringList log;
    recordSignals(status, log);

    status.followEngineSource(QStringLiteral("voice"));
    EXPECT_TRUE(log.isEmpty()) << "the current id changes nothing";

    status.followEngineSource(QStringLiteral("clip#2"));
    EXPECT_EQ(log, (QStringList{"stateChanged", "positionChanged", "lengthChanged", "errorStateChanged",
                                "loopIterationChanged", "currentSectionChanged"}));
    EXPECT_FALSE(status.isPlaying());
    EXPECT_EQ(status.position(), 0.0);
    EXPECT_EQ(status.title(), QStringLiteral("Anthem"));
    EXPECT_EQ(status.identifier(), QStringLiteral("voice"));

    log.clear();
    position(QStringLiteral("voice"), 700);
    position(QStringLiteral("clip#2"), 250);
    EXPECT_EQ(log, QStringList{QStringLiteral("positionChanged")});
    EXPECT_DOUBLE_EQ(status.position(), 0.25);
}

TEST_F(AudioSourceStatusTest, EveryStatusOfASourceFollowsItUntilItGoes)
{
    AudioSourceStatus first(QStringLiteral("s"), harness.bridge);
    auto second = std::make_unique<AudioSourceStatus>(QStringLiteral("s"), harness.bridge);
    state(QStringLiteral("s"), SourceState::Ready, SourceState::Playing);
    EXPECT_TRUE(first.isPlaying());
    EXPECT_TRUE(second->isPlaying());

    second.reset();
    state(QStringLiteral("s"), SourceState::Playing, SourceState::Paused);
    EXPECT_TRUE(first.isPaused());
}

TEST_F(AudioSourceStatusTest, WithoutABridgeAStatusOnlyKeepsItsTexts)
{
    AudioSourceStatus status(QStringLiteral("s"), nullptr);
    status.setTitle(QStringLiteral("Intro"));
    state(QStringLiteral("s"), SourceState::Ready, SourceState::Playing);
    EXPECT_EQ(status.state(), SourceState::Empty);
    EXPECT_EQ(status.title(), QStringLiteral("Intro"));
}

// Statuses come and go on this thread while the facade's thread reports
// their sources without a pause: none may be reached once it is going.
TEST_F(AudioSourceStatusTest, StatusesGoWhileTheFacadeFloodsTheirEvents)
{
    std::atomic<bool> flooding{true};
    std::atomic<int> rounds{0};
    std::function<void()> flood;
    flood = [&] {
        for (int i = 0; i < 50; ++i) {
            const QString id = QStringLiteral("s%1").arg(i % 4);
            emit harness.bridge->sourcePositionUpdated(id, i);
            emit harness.bridge->sourceStateChanged(id, SourceState::Ready, SourceState::Playing);
            emit harness.bridge->faultOccurred({id, {}, engine::EngineFault::Decode, false, QStringLiteral("x")});
        }
        ++rounds;
        if (flooding)
            QMetaObject::invokeMethod(harness.bridge, flood, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(harness.bridge, flood, Qt::QueuedConnection);

    for (int n = 0; n < 300; ++n) {
        std::vector<std::unique_ptr<AudioSourceStatus>> statuses;
        for (int i = 0; i < 4; ++i)
            statuses.push_back(std::make_unique<AudioSourceStatus>(QStringLiteral("s%1").arg(i), harness.bridge));
        if (n % 3 == 0)
            statuses.front()->followEngineSource(QStringLiteral("s3"));
        QCoreApplication::processEvents();
        statuses.clear();
    }
    flooding = false;
    harness.settle();
    QCoreApplication::processEvents();
    EXPECT_GT(rounds.load(), 0);
}

} // namespace
