// Starting and stopping the facade: the asynchronous start, a start that
// fails, and forgetting every source at the stop.
#include "engine/workpool/WorkerThread.h"
#include "tests/engine/bridge/FacadeTestSupport.h"
#include "tests/engine/workpool/StalledFile.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using facadetest::FacadeHarness;
using facadetest::WarningCapture;

// Lets the start thread's queued answer arrive.
bool waitForStartAnswer(FacadeHarness &harness)
{
    return QTest::qWaitFor([&] { return !harness.log->only("start").empty(); }, 30'000);
}

TEST(AudioBridgeStart, AsyncStartAnswersOnceAndASecondRequestIsRefused)
{
    FacadeHarness harness(facadetest::standardRouting(), {enginetest::jackDevice("out")}, true);
    WarningCapture warnings;

    harness.bridge->startAsync();
    harness.bridge->startAsync();
    ASSERT_TRUE(waitForStartAnswer(harness));
    QCoreApplication::processEvents();

    EXPECT_EQ(harness.log->only("start"), std::vector<std::string>{"started"});
    EXPECT_TRUE(harness.bridge->isRunning());
    // Until stop() releases the finished start, a further one is refused too.
    harness.bridge->startAsync();
    EXPECT_EQ(warnings.count("AudioBridge::startAsync called while a start is already in flight; ignoring"), 2);

    harness.bridge->stop();
    EXPECT_FALSE(harness.bridge->isRunning());
    harness.log->clear();
    harness.bridge->startAsync();
    ASSERT_TRUE(waitForStartAnswer(harness));
    EXPECT_EQ(harness.log->only("start"), std::vector<std::string>{"started"});
    EXPECT_TRUE(harness.bridge->isRunning());
}

TEST(AudioBridgeStart, FailedStartIsReportedWhileTheMediaClockStillAdvances)
{
    // No bus: the engine refuses the configuration, but the show's clock
    // must still run on the silent device.
    FacadeHarness harness(engine::RoutingConfig{}, {enginetest::jackDevice("out")}, true);

    harness.bridge->startAsync();
    ASSERT_TRUE(waitForStartAnswer(harness));
    EXPECT_EQ(harness.log->only("start"), std::vector<std::string>{"start failed"});
    EXPECT_FALSE(harness.bridge->isRunning());

    const std::int64_t before = harness.bridge->clockService().mediaNowNs();
    EXPECT_TRUE(enginetest::eventually([&] { return harness.bridge->clockService().mediaNowNs() > before; }));
}

TEST(AudioBridgeStart, SourcesFailToLoadBeforeTheStart)
{
    FacadeHarness harness;
    const std::string path = facadetest::toneFile(1000);
    ASSERT_FALSE(path.empty());
    const QString uri = QString::fromStdString(path);

    EXPECT_FALSE(harness.bridge->loadSource("a", uri, {"music"}, 0.0, {}));

    EXPECT_EQ(harness.bridge->sourceState("a"), ctl::SourceState::Error);
    ASSERT_EQ(harness.log->faults.size(), 1u);
    EXPECT_EQ(harness.log->faults[0].message, QStringLiteral("failed to load %1").arg(uri));
    EXPECT_EQ(harness.log->faults[0].kind, engine::EngineFault::Decode);
    EXPECT_FALSE(harness.log->faults[0].warning);
}

TEST(AudioBridgeStart, StopForgetsEveryTrackedSourceWhateverItsState)
{
    FacadeHarness harness;
    ASSERT_TRUE(harness.bridge->start());
    ASSERT_TRUE(harness.loadTone("ready"));
    ASSERT_TRUE(harness.loadTone("playing"));
    ASSERT_TRUE(harness.bridge->play("playing", 0, 0));
    EXPECT_FALSE(harness.bridge->loadSource("broken", "http://example.invalid/a.wav", {"music"}, 0.0, {}));
    harness.log->clear();

    harness.stopBridge();

    std::vector<std::string> lines = harness.log->only("state");
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"state broken Error->Empty", "state playing Playing->Empty",
                                               "state ready Ready->Empty"}));
    EXPECT_TRUE(harness.bridge->loadedSourceIds().isEmpty());
    EXPECT_EQ(harness.bridge->handleFor("ready"), audioengine::kInvalidSource);
    // Nothing has a handle any more: transport answers as for an unknown id.
    EXPECT_FALSE(harness.bridge->play("ready", 0, 0));
    EXPECT_EQ(harness.bridge->sourcePositionNs("ready"), -1);
}

// A file that never answers (a share that went away) costs its load, after
// the load's time-out, but neither the stop nor what plays after it.
TEST(AudioBridgeStart, AStalledFileCostsItsLoadButNeitherTheStopNorTheNextStart)
{
    FacadeHarness harness(facadetest::standardRouting(), {enginetest::jackDevice("out")}, true, 300);
    stalltest::StalledFile file;
    ASSERT_TRUE(file.made);
    ASSERT_TRUE(harness.bridge->start());
    const QString stalledUri = QString::fromStdString(file.path);
    EXPECT_FALSE(harness.bridge->loadSource("stalled", stalledUri, {"music"}, 0.0, {}));
    EXPECT_EQ(harness.bridge->sourceState("stalled"), ctl::SourceState::Error);
    ASSERT_EQ(harness.log->faults.size(), 1u);
    EXPECT_EQ(harness.log->faults[0].message, QStringLiteral("failed to load %1").arg(stalledUri));

    // The facade stops on its own thread; a watchdog lets the file answer
    // if the stop never returns, so a broken stop fails instead of hanging.
    std::atomic<bool> stopped{false};
    std::atomic<bool> rescued{false};
    std::thread watchdog([&] {
        if (!enginetest::eventually([&] { return stopped.load(); })) {
            rescued = true;
            file.release();
        }
    });
    harness.bridge->stop();
    stopped = true;
    watchdog.join();
    ASSERT_FALSE(rescued.load()) << "the stop waited for the file";
    EXPECT_FALSE(harness.bridge->isRunning());

    ASSERT_TRUE(harness.bridge->start());
    ASSERT_TRUE(harness.loadTone("normal"));
    ASSERT_TRUE(harness.bridge->play("normal", 0, 0));
    audioengine::CaptureDeviceBackend *device = harness.capture(1);
    ASSERT_NE(device, nullptr) << "the second start opens the device again";
    EXPECT_TRUE(enginetest::eventually([&] {
        device->pump(256);
        harness.flush();
        const std::vector<float> samples = device->recording()->samples();
        return std::any_of(samples.begin(), samples.end(), [](float v) { return v != 0.0f; });
    }));

    file.release();
    EXPECT_TRUE(enginetest::eventually([] { return workpool::WorkerThread::leftBehindRunning() == 0; }));
}

} // namespace
