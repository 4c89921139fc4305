#include "engine/bridge/AudioBridge.h"

#include "engine/bridge/AudioBridgeLogging.h"
#include "engine/bridge/EngineConfigBuilder.h"
#include "engine/clk/SteadyWallClock.h"

#include <QMetaObject>
#include <QThread>

#include <pthread.h>

#include <system_error>

namespace engine {

namespace {

constexpr int kPollIntervalMs = 30;

} // namespace

AudioBridge::AudioBridge(RoutingConfig routing, audioengine::Engine::Options options, QObject *parent)
    : QObject(parent),
      m_routing(std::move(routing)),
      m_endpoints(options.endpoints),
      m_monotonic(options.wallClock ? options.wallClock : &clk::steadyWallClock())
{
    m_engine = std::make_unique<audioengine::Engine>(std::move(options));
    m_monotonicStartNs = m_monotonic->nowNs();
    qRegisterMetaType<ctl::SourceState>();
    qRegisterMetaType<engine::EngineFault>();
    qRegisterMetaType<timeline::PresentedSpan>();
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &AudioBridge::pollPositions);
}

AudioBridge::~AudioBridge()
{
    stop();
}

void AudioBridge::assertOwnThread() const
{
    Q_ASSERT_X(QThread::currentThread() == thread(), "AudioBridge",
               "used off its own thread; post the call to it instead");
}

std::int64_t AudioBridge::monotonicNowMs() const
{
    return (m_monotonic->nowNs() - m_monotonicStartNs) / 1'000'000;
}

bool AudioBridge::startEngineBlocking()
{
    return m_engine->start(buildEngineConfig(m_routing));
}

bool AudioBridge::start()
{
    assertOwnThread();
    const bool ok = startEngineBlocking();
    if (ok)
        m_pollTimer.start();
    return ok;
}

void AudioBridge::startAsync()
{
    assertOwnThread();
    if (m_startThread.joinable()) {
        qCWarning(lcAudioBridge) << "AudioBridge::startAsync called while a start is already in flight; ignoring";
        return;
    }
    try {
        m_startThread = std::thread([this] {
            pthread_setname_np(pthread_self(), "hvx-audio-start");
            const bool ok = startEngineBlocking();
            // stop() joins this thread before the facade can go, and a queued
            // call to a destroyed object is dropped, so `this` is safe here.
            QMetaObject::invokeMethod(this, [this, ok] { finishAsyncStart(ok); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error &error) {
        // Without a thread the start never happens; the caller still hears.
        qCWarning(lcAudioBridge) << "AudioBridge::startAsync: no start thread:" << error.what();
        QMetaObject::invokeMethod(this, [this] { emit startFinished(false); }, Qt::QueuedConnection);
    }
}

void AudioBridge::finishAsyncStart(bool ok)
{
    if (ok && m_engine->isRunning())
        m_pollTimer.start();
    emit startFinished(ok);
}

void AudioBridge::stop()
{
    assertOwnThread();
    if (m_startThread.joinable())
        m_startThread.join();
    m_startThread = std::thread();

    m_pollTimer.stop();
    m_engine->stop();
    // Proof of play needs every span that closed before the stop.
    drainPresentedSpans();

    m_externalSources.clear();
    m_publishedTicks.clear();
    m_stopFadeDeadlines.clear();
    m_scheduledStops.clear();
    m_knownDurations.clear();
    m_playbacks.clear();
    m_cues.clear();
    m_wholeClipLoops.clear();
    m_tempos.clear();
    m_parkedEvents.clear();
    m_handles.clear();

    std::vector<std::pair<QString, ctl::SourceState>> forgotten;
    for (const std::string &id : m_states.ids()) {
        const std::optional<ctl::SourceState> old = m_states.remove(id);
        forgotten.emplace_back(QString::fromStdString(id), old.value_or(ctl::SourceState::Empty));
    }
    for (const auto &[id, old] : forgotten)
        emit sourceStateChanged(id, old, ctl::SourceState::Empty);
}

bool AudioBridge::isRunning() const
{
    return m_engine->isRunning();
}

clk::ClockService &AudioBridge::clockService()
{
    return m_engine->clock();
}

audioengine::AudioEndpointHost &AudioBridge::endpointHost()
{
    return *m_engine;
}

} // namespace engine
