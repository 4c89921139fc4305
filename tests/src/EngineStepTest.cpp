// The Engine step of the composition root: the routing it builds from the
// venue's buses, the audio facade it makes on the show thread, the start
// result it waits for (or gives up on), and the one line per engine fault.

#include "src/InitSequence.h"

#include "engine/audioengine/CaptureDeviceBackend.h"
#include "engine/bridge/AudioBridge.h"
#include "engine/bridge/EngineFault.h"
#include "modules/audio/config/AudioConfigForeign.h"
#include "modules/audio/runtime/AudioManager.h"
#include "modules/audio/runtime/AudioManagerForeign.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/outputs/models/AudioDeviceOutput.h"
#include "modules/storebootstrap/StoreSession.h"
#include "src/EngineFaultLog.h"
#include "tests/src/CompositionTestSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

using composition_test::MessageLog;
using composition_test::rootOptions;
using StartupStepNs::StartupStep;

constexpr int kWaitMs = 20000;

const QString kFailedStart = QStringLiteral("Failed to start the audio engine");

QString didNotStart(int buses)
{
    return QStringLiteral("Audio engine did not start (configured buses: %1 ) — no audio device plays; the media "
                          "timebase runs on the internal clock")
        .arg(buses);
}

// Texts of the messages of one category and type.
QStringList textsOf(const MessageLog &log, const char *category, QtMsgType type)
{
    QStringList texts;
    for (const MessageLog::Message &message : log.messages()) {
        if (message.category == QLatin1String(category) && message.type == type)
            texts << message.text;
    }
    return texts;
}

// A device backend factory that holds the engine's start until released, as
// a device whose driver never answers would. Releases on destruction, so a
// failed test cannot leave the start thread waiting for ever.
class HeldBackends
{
public:
    ~HeldBackends() { release(); }

    audioengine::BackendFactory factory()
    {
        return [state = m_state](const audioengine::AudioEndpoint &) -> std::unique_ptr<audioengine::DeviceBackend> {
            std::unique_lock lock(state->mutex);
            state->entered = true;
            state->changed.wait(lock, [&] { return state->released; });
            return std::make_unique<audioengine::CaptureDeviceBackend>();
        };
    }

    bool entered() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->entered;
    }

    void release()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

class EngineStepTest : public ::testing::Test
{
protected:
    std::unique_ptr<InitSequence> makeRoot(InitSequence::Options options = {},
                                           std::vector<devices::AudioDevice> devices = {})
    {
        return std::make_unique<InitSequence>(&config, &core, nullptr, nullptr,
                                              rootOptions(std::move(options), std::move(devices)));
    }

    // A store as a first start leaves it: one venue, "Default Bus" and "PFL
    // Bus".
    void openFreshStore()
    {
        ASSERT_TRUE(folder.isValid());
        const BootstrapResult &opened =
            session.open(folder.path(), QStringLiteral("engine_step_arena"), QStringLiteral("engine_step_director"));
        ASSERT_TRUE(opened.ok) << opened.error.toStdString();
        config.setStores(opened.stores);
    }

    QTemporaryDir folder;
    StoreSession session;
    ConfigManager config;
    CoreManager core;
};

TEST_F(EngineStepTest, FreshStoreStartsTheEngineOnTheShowThreadWithTheDefaultRouting)
{
    openFreshStore();
    MessageLog log;
    auto root = makeRoot();
    QStringList events;
    QObject::connect(root.get(), &InitSequence::backendInitialized, root.get(),
                     [&] { events << QStringLiteral("backendInitialized"); });
    QObject::connect(root.get(), &InitSequence::stepStarted, root.get(),
                     [&](StartupStep step) { events << QStringLiteral("step %1").arg(int(step)); });
    QSignalSpy ready(root.get(), &InitSequence::initReady);

    root->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, kWaitMs));

    EXPECT_EQ(events.mid(2, 3), (QStringList{QStringLiteral("step 2"), QStringLiteral("backendInitialized"),
                                             QStringLiteral("step 3")}));
    EXPECT_TRUE(textsOf(log, "svl.core.config", QtInfoMsg)
                    .contains(QStringLiteral("Audio routing config: 2 buses over 1 devices (routable for this run): "
                                             "(\"<system default>\")")))
        << qPrintable(textsOf(log, "svl.core.config", QtInfoMsg).join(QLatin1Char('\n')));
    EXPECT_FALSE(log.contains(QStringLiteral("Audio routing (startup) is invalid")));
    EXPECT_FALSE(log.contains(kFailedStart));

    // The registry is registered first and the audio configuration loaded
    // with it as the buses' output source.
    QList<AbstractConfigManager *> registered;
    for (QObject *child : config.children()) {
        if (auto *manager = qobject_cast<AbstractConfigManager *>(child))
            registered << manager;
    }
    EXPECT_EQ(registered, (QList<AbstractConfigManager *>{&root->physicalOutputs(), &root->audioConfig(),
                                                           &root->hotButtonConfig(), &root->canvasConfig()}));
    ASSERT_EQ(root->audioConfig().buses().size(), 2);
    EXPECT_EQ(root->audioConfig().buses().at(0)->outputSource(), &root->physicalOutputs());

    QPointer<engine::AudioBridge> bridge = root->audioBridge();
    ASSERT_FALSE(bridge.isNull());
    EXPECT_EQ(bridge->thread()->objectName(), QStringLiteral("show"));
    QString destroyedOn;
    QObject::connect(bridge.data(), &QObject::destroyed, bridge.data(),
                     [&] { destroyedOn = QThread::currentThread()->objectName(); }, Qt::DirectConnection);
    root.reset();
    EXPECT_TRUE(bridge.isNull());
    EXPECT_EQ(destroyedOn, QStringLiteral("show"));
    EXPECT_FALSE(log.contains(QStringLiteral("Destroyed while thread")));
}

// An engine that does not start, or does not say so in time, costs the
// console its sound, not its start-up.
TEST_F(EngineStepTest, FailedOrSilentStartIsLoggedAndStartUpGoesOn)
{
    enum class Start { Refused, NeverAnswers };
    const struct
    {
        const char *name;
        Start start;
        int buses;
    } cases[] = {
        // Without stores no bus is loaded, and the engine refuses to run
        // without one.
        {"refused", Start::Refused, 0},
        {"never answers", Start::NeverAnswers, 2},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MessageLog log;
        std::unique_ptr<InitSequence> root;
        HeldBackends held; // goes before the root, whose teardown waits for the start
        if (c.start == Start::NeverAnswers) {
            openFreshStore();
            InitSequence::Options options;
            options.backendFactory = held.factory();
            options.engineStartBound = std::chrono::milliseconds(500);
            root = makeRoot(options, {testsupport::makeAudioDevice(devices::AudioApi::Jack, "out")});
        } else {
            root = makeRoot();
        }
        QSignalSpy initialized(root.get(), &InitSequence::backendInitialized);
        QSignalSpy ready(root.get(), &InitSequence::initReady);

        root->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, kWaitMs));
        EXPECT_EQ(textsOf(log, "svl.core.config", QtCriticalMsg), QStringList{kFailedStart});
        EXPECT_EQ(textsOf(log, "hvx.av.cadence", QtWarningMsg), QStringList{didNotStart(c.buses)});

        if (c.start == Start::NeverAnswers) {
            EXPECT_TRUE(log.contains(QStringLiteral("The audio engine has not reported its start after 500 ms; "
                                                    "start-up goes on without it")));
            // The answer that comes after all changes nothing.
            ASSERT_TRUE(QTest::qWaitFor([&] { return held.entered(); }, kWaitMs));
            std::atomic<int> answered{0};
            QObject::connect(root->audioBridge(), &engine::AudioBridge::startFinished, root->audioBridge(),
                             [&answered] { ++answered; }, Qt::DirectConnection);
            held.release();
            ASSERT_TRUE(QTest::qWaitFor([&] { return answered.load() == 1; }, kWaitMs));
            QCoreApplication::processEvents();
            EXPECT_EQ(initialized.count(), 1);
            EXPECT_EQ(textsOf(log, "svl.core.config", QtCriticalMsg), QStringList{kFailedStart});
        }
        EXPECT_EQ(initialized.count(), 1);
    }
}

// The Audio step: the audio manager, the devices it finds marking the
// venue's audio outputs present, and both App.Audio singletons.
TEST_F(EngineStepTest, AudioStepPublishesTheManagerAndKeepsOutputsPresentAsDevicesAre)
{
    openFreshStore();
    testsupport::FakeAudioProvider *provider = nullptr;
    InitSequence::Options options;
    options.audioProvider = [&provider] {
        auto made = std::make_unique<testsupport::FakeAudioProvider>(
            std::vector<devices::AudioDevice>{testsupport::makeAudioDevice(devices::AudioApi::Jack, "out")});
        provider = made.get();
        return made;
    };
    options.backendFactory = [](const audioengine::AudioEndpoint &) {
        return std::make_unique<audioengine::CaptureDeviceBackend>();
    };
    auto root = std::make_unique<InitSequence>(&config, &core, nullptr, nullptr, options);
    const auto deviceOutput = [](const QString &id, const QString &address) {
        AudioDeviceOutput output;
        output.outputId = id;
        output.address = address;
        return output;
    };
    // In place as the Audio step begins, before the manager exists.
    QObject::connect(root.get(), &InitSequence::stepStarted, root.get(), [&](StartupStep step) {
        if (step != StartupStep::Audio)
            return;
        root->physicalOutputs().upsert(deviceOutput(QStringLiteral("here"), QStringLiteral("jack:out#1")));
        root->physicalOutputs().upsert(deviceOutput(QStringLiteral("later"), QStringLiteral("jack:later#1")));
    });
    QSignalSpy ready(root.get(), &InitSequence::initReady);
    QObject::connect(root.get(), &InitSequence::initReady, root.get(), [&] {
        EXPECT_EQ(AudioManagerForeign::s_instance, root->audioManager());
        EXPECT_EQ(AudioConfigForeign::s_instance, &root->audioConfig());
    });
    root->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, kWaitMs));
    ASSERT_NE(root->audioManager(), nullptr);
    EXPECT_EQ(root->audioManager()->parent(), root.get());
    EXPECT_TRUE(root->physicalOutputs().output(QStringLiteral("here"))->present);
    EXPECT_FALSE(root->physicalOutputs().output(QStringLiteral("later"))->present);

    ASSERT_NE(provider, nullptr);
    provider->addDevice(testsupport::makeAudioDevice(devices::AudioApi::Jack, "later"));
    root->audioManager()->pollDeviceList();
    EXPECT_TRUE(root->physicalOutputs().output(QStringLiteral("later"))->present);

    root.reset();
    EXPECT_EQ(AudioManagerForeign::s_instance, nullptr);
    EXPECT_EQ(AudioConfigForeign::s_instance, nullptr);
}

TEST(EngineFaultLog, OneLinePerFaultOnTheCoreErrorCategory)
{
    const struct
    {
        const char *name;
        engine::EngineFault fault;
        QtMsgType type;
        QString text;
    } cases[] = {
        {"generic kind 0", {QStringLiteral("dev"), {}, 0, true, QStringLiteral("odd")}, QtWarningMsg,
         QStringLiteral("audio generic fault: odd (component: dev)")},
        {"generic kind 4", {QStringLiteral("dev"), {}, 4, false, QStringLiteral("odd")}, QtCriticalMsg,
         QStringLiteral("audio generic fault: odd (component: dev)")},
        {"no component", {{}, {}, engine::EngineFault::StateChange, false, QStringLiteral("late")}, QtCriticalMsg,
         QStringLiteral("audio state-change fault: late (component: <none>)")},
        {"sink recovered", {QStringLiteral("alsa:a"), QStringLiteral("alsa:b"), engine::EngineFault::Device, true,
                            QStringLiteral("audio moved to a fallback device")},
         QtWarningMsg,
         QStringLiteral("audio sink fault: audio moved to a fallback device (component: alsa:a) -> recovered onto: "
                        "alsa:b")},
        {"sink not recovered", {QStringLiteral("alsa:a"), {}, engine::EngineFault::Device, false,
                                QStringLiteral("lost")},
         QtCriticalMsg, QStringLiteral("audio sink fault: lost (component: alsa:a)")},
        {"decode never recovers", {QStringLiteral("s1"), QStringLiteral("alsa:b"), engine::EngineFault::Decode, false,
                                   QStringLiteral("failed to load %1")},
         QtCriticalMsg, QStringLiteral("audio decode fault: failed to load %1 (component: s1)")},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MessageLog log;
        logEngineFault(QStringLiteral("audio"), c.fault);
        const QList<MessageLog::Message> messages = log.messages();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.at(0).category, QStringLiteral("svl.core.error"));
        EXPECT_EQ(messages.at(0).type, c.type);
        EXPECT_EQ(messages.at(0).text, c.text);
    }
}

} // namespace
