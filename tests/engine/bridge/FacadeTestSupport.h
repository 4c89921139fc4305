#pragma once

#include "engine/bridge/AudioBridge.h"
#include "engine/clk/ClockService.h"
#include "tests/engine/audioengine/EngineTestSupport.h"
#include "tests/engine/bridge/QtPrinting.h"
#include "tests/engine/codec/support/MediaFixtures.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

// What a facade test must see or arrange behind the facade.
class AudioBridgeTestAccess
{
public:
    static audioengine::Engine &engine(AudioBridge &bridge) { return *bridge.m_engine; }
    static std::int64_t monotonicNowMs(const AudioBridge &bridge) { return bridge.monotonicNowMs(); }
    static std::optional<std::int64_t> stopFadeDeadlineMs(const AudioBridge &bridge, const QString &id)
    {
        const auto it = bridge.m_stopFadeDeadlines.constFind(id);
        return it == bridge.m_stopFadeDeadlines.cend() ? std::nullopt : std::optional<std::int64_t>(*it);
    }
    static std::optional<std::int64_t> scheduledStopNs(const AudioBridge &bridge, const QString &id)
    {
        const auto it = bridge.m_scheduledStops.constFind(id);
        return it == bridge.m_scheduledStops.cend() ? std::nullopt : std::optional<std::int64_t>(*it);
    }
    static std::vector<timeline::CuePoint> cues(const AudioBridge &bridge, const QString &id)
    {
        return bridge.m_cues.value(id);
    }
    // None when no duration was ever given for the source.
    static std::optional<std::int64_t> knownDurationNs(const AudioBridge &bridge, const QString &id)
    {
        const auto it = bridge.m_knownDurations.constFind(id);
        return it == bridge.m_knownDurations.cend() ? std::nullopt : std::optional<std::int64_t>(*it);
    }
};

} // namespace engine

namespace facadetest {

inline std::string text(const QString &value)
{
    return value.toStdString();
}

// Everything the facade emits, in order, one readable line per signal.
class SignalLog
{
public:
    explicit SignalLog(engine::AudioBridge &bridge)
    {
        using engine::AudioBridge;
        QObject::connect(&bridge, &AudioBridge::sourceStateChanged, &m_context,
                         [this](const QString &id, ctl::SourceState from, ctl::SourceState to) {
                             lines.push_back("state " + text(id) + " " + ctl::toString(from) + "->" +
                                             ctl::toString(to));
                         });
        QObject::connect(&bridge, &AudioBridge::faultOccurred, &m_context, [this](const engine::EngineFault &fault) {
            faults.push_back(fault);
            lines.push_back("fault " + text(fault.component) + ": " + text(fault.message));
        });
        QObject::connect(&bridge, &AudioBridge::sourceSpanPresented, &m_context,
                         [this](const QString &id, const timeline::PresentedSpan &span) {
                             spans.push_back(span);
                             lines.push_back("span " + text(id) + " " + std::to_string(span.sourceStartNs) + ".." +
                                             std::to_string(span.sourceEndNs));
                         });
        QObject::connect(&bridge, &AudioBridge::sourcePositionUpdated, &m_context,
                         [this](const QString &id, qint64 ms) {
                             lines.push_back("position " + text(id) + " " + std::to_string(ms));
                         });
        QObject::connect(&bridge, &AudioBridge::sourceLoopStateUpdated, &m_context,
                         [this](const QString &id, int iteration, bool inLoop) {
                             lines.push_back("loop " + text(id) + " " + std::to_string(iteration) +
                                             (inLoop ? " in" : " out"));
                         });
        QObject::connect(&bridge, &AudioBridge::startFinished, &m_context, [this](bool ok) {
            lines.push_back(ok ? "started" : "start failed");
        });
        QObject::connect(&bridge, &AudioBridge::busLevelChanged, &m_context,
                         [this](const QString &busId, const QList<double> &rms, const QList<double> &peak) {
                             levels.push_back({busId, rms, peak});
                             lines.push_back("level " + text(busId));
                         });
    }

    // The lines that start with `prefix`, in order.
    std::vector<std::string> only(const std::string &prefix) const
    {
        std::vector<std::string> out;
        for (const std::string &line : lines) {
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        }
        return out;
    }

    void clear()
    {
        lines.clear();
        faults.clear();
        spans.clear();
        levels.clear();
    }

    struct Level
    {
        QString busId;
        QList<double> rmsDb;
        QList<double> peakDb;
    };

    std::vector<std::string> lines;
    std::vector<engine::EngineFault> faults;
    std::vector<timeline::PresentedSpan> spans;
    std::vector<Level> levels;

private:
    QObject m_context;
};

// The warnings of the facade's category while it lives.
class WarningCapture
{
public:
    WarningCapture()
    {
        std::lock_guard lock(s_mutex);
        s_current = this;
        m_previous = qInstallMessageHandler(&WarningCapture::handle);
    }
    ~WarningCapture()
    {
        std::lock_guard lock(s_mutex);
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(s_mutex);
        return m_lines;
    }

    // How many captured lines contain `part`.
    int count(const std::string &part) const
    {
        int n = 0;
        for (const std::string &line : lines())
            n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        std::lock_guard lock(s_mutex);
        if (s_current && type == QtWarningMsg && context.category &&
            std::string(context.category) == "hvx.av.audio")
            s_current->m_lines.push_back(message.toStdString());
    }

    static inline std::mutex s_mutex;
    static inline WarningCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    std::vector<std::string> m_lines;
};

// Generated tones, made once per test run.
inline std::string toneFile(std::int64_t durationMs)
{
    static fixtures::TempFolder folder;
    fixtures::ToneSpec spec;
    spec.durationMs = durationMs;
    return fixtures::makeToneFile(folder.path(), spec);
}

// Two buses on the one stereo device "jack:out".
inline engine::RoutingConfig standardRouting()
{
    engine::RoutingConfig routing;
    routing.buses = {{QStringLiteral("music")}, {QStringLiteral("fx")}};
    engine::OutputDeviceConfig device;
    device.id = QStringLiteral("jack:out");
    device.pairBuses.insert(0, {QStringLiteral("music"), QStringLiteral("fx")});
    routing.devices = {device};
    return routing;
}

// A facade over a faked device list whose devices are capture backends, on a
// steady clock the test moves (the facade's stop fades run on it too) or,
// with `realClock`, on the real one. The engine's pacer parks on the moved
// clock, so stopping the facade mid-test goes through stopBridge().
class FacadeHarness
{
public:
    explicit FacadeHarness(engine::RoutingConfig routing = standardRouting(),
                           std::vector<devices::AudioDevice> list = {enginetest::jackDevice("out")},
                           bool realClock = false, std::int64_t controlTimeoutMs = 10'000)
        : devices(std::move(list))
    {
        audioengine::Engine::Options options;
        options.endpoints = devices.endpoints.get();
        options.decodeThreads = 1;
        options.spareDeviceNodes = 2;
        options.spareBusNodes = 2;
        options.controlTimeoutMs = controlTimeoutMs;
        if (!realClock)
            options.wallClock = &clock;
        options.backendFactory =
            [this](const audioengine::AudioEndpoint &) -> std::unique_ptr<audioengine::DeviceBackend> {
            auto backend = std::make_unique<audioengine::CaptureDeviceBackend>();
            std::lock_guard lock(m_mutex);
            m_captures.push_back(backend.get());
            return backend;
        };
        bridge = std::make_unique<engine::AudioBridge>(std::move(routing), std::move(options));
        log = std::make_unique<SignalLog>(*bridge);
    }

    ~FacadeHarness()
    {
        clock.release();
        log.reset();
        bridge.reset();
    }

    audioengine::Engine &engine() { return engine::AudioBridgeTestAccess::engine(*bridge); }

    // Lets the pacer go for good, then stops the facade.
    void stopBridge()
    {
        clock.release();
        bridge->stop();
    }

    audioengine::CaptureDeviceBackend *capture(std::size_t n = 0)
    {
        std::lock_guard lock(m_mutex);
        return n < m_captures.size() ? m_captures[n] : nullptr;
    }

    // Every command and request sent so far has been applied.
    void flush() { enginetest::flushControl(engine()); }

    // Loads a tone of `durationMs` on "music" and checks it arrived.
    bool loadTone(const QString &id, std::int64_t durationMs = 3000, engine::SourcePlayback playback = {})
    {
        const std::string path = toneFile(durationMs);
        return !path.empty() &&
               bridge->loadSource(id, QString::fromStdString(path), {QStringLiteral("music")}, 0.0, playback);
    }

    audioengine::Engine::SourceSlot *slotOf(const QString &id)
    {
        return audioengine::EngineTestAccess::slot(engine(), bridge->handleFor(id));
    }

    // The tap of the source's first binding; null without one.
    audioengine::SourceTap *tapOf(const QString &id)
    {
        audioengine::Engine::SourceSlot *slot = slotOf(id);
        return slot && !slot->bindings.empty() ? slot->bindings.front().tap : nullptr;
    }

    // Pulls device blocks until `done` holds (bounded).
    bool pumpUntil(const std::function<bool()> &done)
    {
        return enginetest::eventually([&] {
            if (audioengine::CaptureDeviceBackend *device = capture())
                device->pump(256);
            flush();
            return done();
        });
    }

    enginetest::FakeDevices devices;
    enginetest::PacerClock clock;
    std::unique_ptr<engine::AudioBridge> bridge;
    std::unique_ptr<SignalLog> log;

private:
    std::mutex m_mutex;
    std::vector<audioengine::CaptureDeviceBackend *> m_captures;
};

} // namespace facadetest
