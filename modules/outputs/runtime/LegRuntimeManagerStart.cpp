#include "modules/outputs/runtime/LegRuntimeManager.h"

#include "engine/audioengine/AudioEndpointHost.h"
#include "engine/audioengine/AudioEndpointSource.h"
#include "engine/leg/AudioSpanPull.h"
#include "engine/leg/LegRunner.h"
#include "engine/leg/OutputTransport.h"
#include "engine/programimage/ProgramProductionSource.h"
#include "engine/programimage/ProgramRing.h"
#include "modules/core/logging/CoreLogging.h"
#include "modules/outputs/runtime/OutputTransportFactory.h"

#include <QLoggingCategory>

#include <system_error>
#include <utility>

namespace {
constexpr int kDefaultSampleRate = 48000;
constexpr int kDefaultChannels = 2;

// Where legs pull from when there is no audio engine: nothing renders, so
// they send silence of their own format.
class SilentEndpointSource final : public audioengine::AudioEndpointSource
{
public:
    bool renderEndpoint(audioengine::EndpointHandle, clk::MediaSpan, float *, int) override { return false; }
    int endpointChannels(audioengine::EndpointHandle) override { return 0; }
};

audioengine::AudioEndpointSource &silentEndpointSource()
{
    static SilentEndpointSource instance;
    return instance;
}
} // namespace

void LegRuntimeManager::failStart(const QString &outputId, RunningLeg &leg, const QString &error)
{
    leg.lastError = error;
    emit statusChanged(outputId);
}

void LegRuntimeManager::tryStart(const QString &outputId, RunningLeg &leg)
{
    if (leg.thread.joinable())
        return;
    OutputTransportFactory *factory = factoryFor(leg.kind);
    if (!factory || !leg.spec.enabled || !factory->gateOpen())
        return;
    if (leg.spec.productionKey.empty() && factory->requiresProduction())
        return;

    leg.lastError.clear();
    const OutputTransportFactory::EndpointFormat format = factory->endpointFormat();
    const bool viaEngine = m_endpoints && format.channels >= 1;
    const int sampleRate = format.sampleRate >= 1 ? format.sampleRate : kDefaultSampleRate;
    if (viaEngine) {
        if (leg.endpointChannels == 0) {
            failStart(outputId, leg,
                      tr("This destination's audio endpoint could not be created - the engine may have no spare "
                         "audio slots left for this session. It will be retried."));
            return;
        }
        if (leg.endpointChannels != format.channels) {
            failStart(outputId, leg,
                      tr("This destination's audio endpoint is %1 channels wide, but this output needs %2. Check "
                         "what this destination is routed to.")
                          .arg(leg.endpointChannels)
                          .arg(format.channels));
            return;
        }
        if (format.sampleRate >= 1 && leg.endpointSampleRate >= 1 && leg.endpointSampleRate != format.sampleRate) {
            failStart(outputId, leg,
                      tr("This destination's audio endpoint runs at %1 Hz, but this output needs %2 Hz. Check what "
                         "this destination is routed to.")
                          .arg(leg.endpointSampleRate)
                          .arg(format.sampleRate));
            return;
        }
    }

    QString error;
    std::unique_ptr<leg::OutputTransport> transport = factory->createTransport(leg.spec, error);
    if (!transport || !transport->open()) {
        transport.reset();
        failStart(outputId, leg, error.isEmpty() ? tr("This destination could not be opened.") : error);
        return;
    }

    audioengine::AudioEndpointSource &source = m_endpoints ? m_endpoints->endpointSource() : silentEndpointSource();
    auto pull = std::make_unique<leg::AudioSpanPull>(source, leg.endpoint,
                                                     format.channels >= 1 ? format.channels : kDefaultChannels);

    const std::string key = leg.spec.productionKey;
    if (!key.empty()) {
        std::shared_ptr<programimage::ProgramRing> ring =
            m_productions ? m_productions->acquireRing(key, programimage::RingSpec{}) : nullptr;
        if (!ring) {
            transport->close();
            return;
        }
        leg.ring = std::move(ring);
        leg.boundKey = key;
        refreshRingFormat(key);
    }

    leg.pull = std::move(pull);
    leg.transport = std::move(transport);
    leg.runner = std::make_unique<leg::LegRunner>(
        *leg.transport, leg.ring.get(), *leg.pull,
        leg::LegRunner::Config{leg.spec.rate, sampleRate, leg.spec.latencyOffsetNs});
    // After the runner exists: it starts out wanting frames, and the ring
    // should not read as unwatched until the first poll.
    refreshRingDemand(key);
    registerStreamRate(outputId, leg);

    if (!startThread(outputId, leg))
        return;
    if (viaEngine)
        m_endpoints->setEndpointTransportAttached(endpointIdFor(outputId), true);
    emit statusChanged(outputId);
}

bool LegRuntimeManager::startThread(const QString &outputId, RunningLeg &leg)
{
    leg.running.store(true, std::memory_order_release);
    leg.driven.store(true, std::memory_order_release);
    try {
        leg.thread = std::thread([&clock = m_clock, runner = leg.runner.get(), &running = leg.running,
                                  &driven = leg.driven] {
            runner->run(clock, running);
            driven.store(false, std::memory_order_release);
        });
    } catch (const std::system_error &e) {
        qCWarning(svlCoreConfig) << "LegRuntimeManager: no thread for output" << outputId << e.what();
        leg.running.store(false, std::memory_order_release);
        leg.driven.store(false, std::memory_order_release);
        // Undo the start as a stop would, the thread aside.
        unregisterStreamRate(outputId, leg.spec.productionKey);
        leg.transport->close();
        leg.transport.reset();
        leg.runner.reset();
        leg.pull.reset();
        const std::string oldKey = std::exchange(leg.boundKey, std::string());
        leg.ring.reset();
        if (!oldKey.empty() && m_productions)
            m_productions->releaseRing(oldKey);
        refreshRingFormat(oldKey);
        refreshRingDemand(oldKey);
        failStart(outputId, leg, tr("This destination could not be opened."));
        return false;
    }
    return true;
}

void LegRuntimeManager::stopLeg(const QString &outputId, RunningLeg &leg)
{
    unregisterStreamRate(outputId, leg.spec.productionKey);
    if (!leg.thread.joinable())
        return;
    leg.running.store(false, std::memory_order_release);
    leg.thread.join();

    if (m_endpoints && leg.endpoint.index >= 0)
        m_endpoints->setEndpointTransportAttached(endpointIdFor(outputId), false);
    if (leg.transport)
        leg.transport->close();
    leg.transport.reset();
    leg.runner.reset();
    leg.pull.reset();

    const std::string oldKey = std::exchange(leg.boundKey, std::string());
    if (!oldKey.empty() && m_productions)
        m_productions->releaseRing(oldKey);
    leg.ring.reset();
    refreshRingFormat(oldKey);
    refreshRingDemand(oldKey);

    if (!m_shuttingDown)
        emit statusChanged(outputId);
}

void LegRuntimeManager::restartIfDriven(const QString &outputId, RunningLeg &leg)
{
    if (leg.thread.joinable()) {
        stopLeg(outputId, leg);
        tryStart(outputId, leg);
    } else if (leg.spec.enabled) {
        tryStart(outputId, leg);
    }
}
