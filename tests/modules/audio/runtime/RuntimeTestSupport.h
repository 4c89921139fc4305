#pragma once

#include "engine/audioengine/BusNode.h"
#include "engine/audioengine/CaptureDeviceBackend.h"
#include "engine/audioengine/DeviceNode.h"
#include "engine/bridge/AudioBridge.h"
#include "modules/video/runtime/ShowDomain.h"
#include "tests/engine/bridge/FacadeTestSupport.h"

#include <QCoreApplication>
#include <QList>
#include <QMessageLogContext>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

namespace runtimetest {

// The audio facade as the console runs it: on a show thread of its own, over
// a faked device list whose devices are capture backends, on a clock the
// test holds still. The engine runs, but the facade's poll timer does not:
// a test polls when it wants the facade to report.
class BridgeHarness
{
public:
    struct Setup
    {
        engine::RoutingConfig routing = facadetest::standardRouting();
        std::vector<devices::AudioDevice> devices = {enginetest::jackDevice("out")};
        int spareBuses = 2;
    };

    BridgeHarness() : BridgeHarness(Setup{}) {}
    explicit BridgeHarness(Setup setup)
        : devices(std::move(setup.devices))
    {
        audioengine::Engine::Options options;
        options.endpoints = devices.endpoints.get();
        options.decodeThreads = 1;
        options.spareDeviceNodes = 2;
        options.spareBusNodes = setup.spareBuses;
        options.controlTimeoutMs = 10'000;
        options.wallClock = &clock;
        options.backendFactory = [](const audioengine::AudioEndpoint &) {
            return std::make_unique<audioengine::CaptureDeviceBackend>();
        };
        bridge = domain.make<engine::AudioBridge>(std::move(setup.routing), std::move(options));
        run([this](engine::AudioBridge &b) { started = b.startEngineBlocking(); });
    }

    ~BridgeHarness()
    {
        clock.release();
        domain.destroy(bridge);
    }

    // Runs f on the facade's thread and waits for it.
    template <typename F>
    void run(F f)
    {
        domain.runAndWait([this, &f] { f(*bridge); });
    }

    // Everything posted to the facade has run, and what it sent back to this
    // thread (signals, answers, and what those post in turn) has arrived.
    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            domain.runAndWait({});
            QCoreApplication::sendPostedEvents();
        }
    }

    // Every engine command sent so far has been applied.
    void flush()
    {
        run([](engine::AudioBridge &b) { enginetest::flushControl(engine::AudioBridgeTestAccess::engine(b)); });
    }

    audioengine::Engine &engine() { return engine::AudioBridgeTestAccess::engine(*bridge); }

    // The engine's own record of a bus, after the commands so far.
    audioengine::Engine::BusNode busNode(const QString &id)
    {
        flush();
        audioengine::Engine::BusNode node;
        run([&](engine::AudioBridge &) {
            const int index = engine().busIndexOf(id.toStdString());
            if (index >= 0)
                node = audioengine::EngineTestAccess::bus(engine(), index);
        });
        return node;
    }

    // "<device id>#<pair>" per route of the bus in the engine.
    QStringList routesOf(const QString &id)
    {
        const audioengine::Engine::BusNode node = busNode(id);
        QStringList routes;
        run([&](engine::AudioBridge &) {
            for (const audioengine::Engine::BusRoute &route : node.routes) {
                const auto &device = audioengine::EngineTestAccess::node(engine(), route.device);
                routes << QString::fromStdString(device.id) + QLatin1Char('#') + QString::number(route.pair);
            }
        });
        return routes;
    }

    ShowDomain domain;
    enginetest::FakeDevices devices;
    enginetest::PacerClock clock;
    engine::AudioBridge *bridge = nullptr;
    bool started = false;
};

// The messages of the audio categories while it lives, from any thread.
class MessageLog
{
public:
    MessageLog()
    {
        const std::lock_guard lock(s_mutex);
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageLog::handle);
    }
    ~MessageLog()
    {
        const std::lock_guard lock(s_mutex);
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    // "<category> <text>" per message, in order.
    QStringList lines() const
    {
        const std::lock_guard lock(s_mutex);
        return m_lines;
    }

    QStringList containing(const QString &part) const { return lines().filter(part); }

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        const std::lock_guard lock(s_mutex);
        if (s_current && context.category && QByteArray(context.category).startsWith("svl.audio"))
            s_current->m_lines << QString::fromLatin1(context.category) + QLatin1Char(' ') + text;
    }

    static inline std::mutex s_mutex;
    static inline MessageLog *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

} // namespace runtimetest
