// A press is heard: the whole console in-process on a fresh data folder,
// one faked audio device recorded by a capture backend, and a steady clock
// the test steps block by block. A tone dropped on slot 1 plays on the
// Default Bus's device, counts down, ends by itself and reaches proof of
// play; a stop fades it out and a pause holds it.
#include "engine/audioengine/CaptureDeviceBackend.h"
#include "engine/bridge/AudioBridge.h"
#include "engine/show/Show.h"
#include "modules/audio/runtime/AudioSourceStatus.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/playback/PlaybackEventBus.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/hotbuttons/config/HotButtonConfigForeign.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/hotbuttons/runtime/HotButtonManagerForeign.h"
#include "modules/hotbuttons/runtime/PageManagerForeign.h"
#include "modules/library/MediaLibraryManager.h"
#include "modules/library/loudness/LoudnessTrim.h"
#include "modules/library/models/MediaEntry.h"
#include "modules/storebootstrap/StoreSession.h"
#include "modules/video/runtime/ShowDomain.h"
#include "src/InitSequence.h"
#include "tests/engine/bridge/FacadeTestSupport.h"
#include "tests/modules/hotbuttons/runtime/ToneWav.h"
#include "tests/src/CompositionTestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 256;
constexpr qint64 kBlockNs = qint64(kBlock) * 1'000'000'000 / kRate;
constexpr int kWaitMs = 20000;

double dbfs(double peak)
{
    return 20.0 * std::log10(std::max(peak, 1e-12));
}

class HotButtonPress : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ConfigManager::setStorageLocationOverride(folder.path());
        const BootstrapResult &opened =
            session.open(folder.path(), QStringLiteral("press_arena"), QStringLiteral("press_director"));
        ASSERT_TRUE(opened.ok) << opened.error.toStdString();
        config.setStores(opened.stores);

        InitSequence::Options options;
        options.wallClock = &clock;
        options.backendFactory = [this](const audioengine::AudioEndpoint &) {
            auto backend = std::make_unique<audioengine::CaptureDeviceBackend>();
            std::lock_guard lock(mutex);
            captures.push_back(backend.get());
            return backend;
        };
        root = std::make_unique<InitSequence>(
            &config, &core, nullptr, nullptr,
            composition_test::rootOptions(options, {testsupport::makeAudioDevice(devices::AudioApi::Jack, "out")}));
        QSignalSpy ready(root.get(), &InitSequence::initReady);
        root->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, kWaitMs));
        manager = root->hotButtonManager();
        ASSERT_NE(manager, nullptr);

        QObject::connect(manager->core(), &HotButtonShowCore::stateChanged, manager,
                         [this](int id, const QVariantMap &mirror) {
                             if (id == 1)
                                 mirrors << mirror;
                         });
        QObject::connect(manager->core(), &HotButtonShowCore::runEndedNaturally, manager,
                         [this](int id) { events << QStringLiteral("ended %1").arg(id); });
        QObject::connect(manager, &HotButtonManager::hotButtonRemainingChanged, manager, [this](int id, int seconds) {
            if (id == 1)
                remaining << seconds;
        });
        PlaybackEventBus *bus = root->playbackBus();
        QObject::connect(bus, &PlaybackEventBus::itemStarted, manager, [this] { events << "itemStarted"; });
        QObject::connect(bus, &PlaybackEventBus::itemSpan, manager, [this] { events << "itemSpan"; });
        QObject::connect(bus, &PlaybackEventBus::itemStopped, manager, [this] { events << "itemStopped"; });
    }

    void TearDown() override
    {
        // The engine's pacer waits on the stepped clock; it must run free
        // for the engine to stop.
        clock.release();
        root.reset();
        ConfigManager::setStorageLocationOverride(QString());
    }

    engine::AudioBridge *bridge() { return root->audioBridge(); }

    audioengine::CaptureDeviceBackend *capture()
    {
        std::lock_guard lock(mutex);
        return captures.empty() ? nullptr : captures.front();
    }

    // One device block of time: the engine renders it, the show runs what
    // came due and the user-interface thread hears what was reported.
    void step(int blocks = 1)
    {
        for (int i = 0; i < blocks; ++i) {
            root->showThread()->runAndWait([this] {
                audioengine::Engine &engine = engine::AudioBridgeTestAccess::engine(*bridge());
                enginetest::flushControl(engine);
                clock.advance(kBlockNs);
                capture()->pump(kBlock);
                enginetest::flushControl(engine);
                bridge()->pollPositions();
                root->show()->clock().runDue();
            });
            QCoreApplication::processEvents();
        }
    }
    void stepFor(qint64 ms) { step(static_cast<int>(ms * 1'000'000 / kBlockNs) + 1); }
    // Steps until done holds, at most for `ms` of media time.
    bool stepUntil(const std::function<bool()> &done, qint64 ms)
    {
        for (qint64 i = 0; i * kBlockNs < ms * 1'000'000; ++i) {
            if (done())
                return true;
            step();
        }
        return done();
    }

    ctl::SourceState slotState()
    {
        ctl::SourceState state = ctl::SourceState::Empty;
        root->showThread()->runAndWait([&] { state = bridge()->sourceState(QStringLiteral("slot_1")); });
        return state;
    }

    std::int64_t framesRendered() { return capture()->recording()->framesRendered(); }
    // The loudest sample from frame `from` (up to `to`, -1 for the end).
    double peakBetween(std::int64_t from, std::int64_t to = -1)
    {
        const auto recording = capture()->recording();
        const std::vector<float> all = recording->samples();
        const auto channels = static_cast<std::size_t>(std::max(recording->config().channels, 1));
        const std::size_t end = to < 0 ? all.size() : std::min(all.size(), static_cast<std::size_t>(to) * channels);
        double peak = 0.0;
        for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(from, 0)) * channels; i < end; ++i)
            peak = std::max(peak, std::fabs(static_cast<double>(all[i])));
        return peak;
    }

    QString lastEffect() const { return mirrors.isEmpty() ? QString() : mirrors.last().value("effect").toString(); }

    QTemporaryDir folder;
    StoreSession session;
    ConfigManager config;
    CoreManager core;
    enginetest::PacerClock clock;
    std::mutex mutex;
    std::vector<audioengine::CaptureDeviceBackend *> captures;
    std::unique_ptr<InitSequence> root;
    HotButtonManager *manager = nullptr;
    QList<QVariantMap> mirrors;
    QList<int> remaining;
    QStringList events;
};

TEST_F(HotButtonPress, ADroppedTonePlaysCountsDownEndsAndIsRecorded)
{
    EXPECT_EQ(HotButtonConfigForeign::s_instance, &root->hotButtonConfig());
    EXPECT_EQ(PageManagerForeign::s_instance, root->pageManager());
    EXPECT_EQ(HotButtonManagerForeign::s_instance, manager);
    ASSERT_NE(capture(), nullptr);

    // The grid's drop: the file becomes a library entry and the slot's
    // source, on the first bus.
    const QString path = folder.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(hotbuttontest::writeToneWav(path, 3.0));
    const QString mediaId = root->mediaLibrary()->importFile(path);
    ASSERT_FALSE(mediaId.isEmpty());
    HotButton *button = manager->hotButtonList(1);
    ASSERT_NE(button, nullptr);
    ASSERT_FALSE(button->data()->addSourceFromMedia(mediaId).isEmpty());
    ASSERT_FALSE(button->data()->busIds().isEmpty());
    ASSERT_TRUE(button->data()->save());
    // The import asks the library thread to analyse the tone (an operator's
    // request runs at once). Its report reaches the buttons whenever the
    // analysis ends, and output going live cancels and re-queues it, so it is
    // let finish before the presses rather than landing among them.
    for (;;) {
        const std::unique_ptr<MediaEntry> entry(root->mediaLibrary()->getMediaEntry(mediaId));
        if (!entry || entry->analysisStatus() == MediaEntry::Completed
            || entry->analysisStatus() == MediaEntry::Failed)
            break;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    step(4);

    const std::int64_t pressedAt = framesRendered();
    manager->triggerHotButton(1, false);
    step();
    ASSERT_FALSE(mirrors.isEmpty());
    EXPECT_EQ(mirrors.first().value("effect").toString(), "start");
    EXPECT_EQ(mirrors.first().value("counter").toInt(), 1);
    ASSERT_TRUE(stepUntil([&] { return slotState() == ctl::SourceState::Playing; }, 500));
    stepFor(300);
    EXPECT_EQ(manager->playingCount(), 1);
    EXPECT_TRUE(button->isBusy());

    ASSERT_TRUE(stepUntil([&] { return lastEffect() == "stop"; }, 4000));
    stepFor(100);
    // The analysed tone is brought to the library's loudness target.
    const double trimDb = loudnessTrimDbForEntry(root->mediaLibrary(), mediaId, 0.0);
    EXPECT_LT(trimDb, -3.0) << "a -12 dBFS sine measures louder than the target";
    EXPECT_NEAR(dbfs(peakBetween(pressedAt)), -12.0 + trimDb, 0.5)
        << "the tone as written with its trim, on the Default Bus's device";
    // Whole seconds as they change, then -1 once the clock stops counting.
    EXPECT_EQ(remaining, (QList<int>{3, 2, 1, -1}));
    EXPECT_TRUE(events.contains("ended 1"));
    EXPECT_FALSE(button->isBusy());
    EXPECT_EQ(manager->playingCount(), 0);
    for (const char *event : {"itemStarted", "itemSpan", "itemStopped"})
        EXPECT_TRUE(events.contains(event)) << event << " on the playback event bus";

    // Stopped by a press: faded out within the grid's 800 ms.
    EXPECT_EQ(root->hotButtonConfig().fade(), 800u);
    manager->triggerHotButton(1, false);
    ASSERT_TRUE(stepUntil([&] { return slotState() == ctl::SourceState::Playing; }, 500));
    stepFor(500);
    manager->triggerHotButton(1, false);
    step();
    const std::int64_t stoppedAt = framesRendered();
    stepFor(1500);
    EXPECT_GT(peakBetween(stoppedAt, stoppedAt + kRate / 10), 0.05) << "still fading right after the stop";
    EXPECT_LT(peakBetween(stoppedAt + 38400 + kBlock), 1e-4) << "silent one block after the fade";

    // Paused and resumed.
    manager->triggerHotButton(1, false);
    step();
    ASSERT_TRUE(stepUntil([&] { return slotState() == ctl::SourceState::Playing; }, 500));
    step(); // the mirror reaches the button
    button->triggerPause();
    ASSERT_TRUE(stepUntil([&] { return slotState() == ctl::SourceState::Paused; }, 1500));
    step();
    EXPECT_TRUE(button->isPaused());
    EXPECT_EQ(lastEffect(), "pause");
    button->trigger();
    ASSERT_TRUE(stepUntil([&] { return slotState() == ctl::SourceState::Playing; }, 500));
    step();
    EXPECT_TRUE(button->isActive());
    EXPECT_EQ(lastEffect(), "resume");

    clock.release();
    root.reset();
    EXPECT_EQ(HotButtonConfigForeign::s_instance, nullptr);
    EXPECT_EQ(PageManagerForeign::s_instance, nullptr);
    EXPECT_EQ(HotButtonManagerForeign::s_instance, nullptr);
}

} // namespace
