#include "modules/outputs/runtime/LegRuntimeManager.h"

#include "engine/audioengine/AudioEndpointHost.h"
#include "engine/leg/AudioSpanPull.h"
#include "engine/leg/LegRunner.h"
#include "engine/leg/OutputTransport.h"
#include "engine/programimage/ProgramRing.h"
#include "modules/outputs/runtime/OutputTransportFactory.h"

#include <QSet>

#include <utility>

namespace {
constexpr int kDemandPollMs = 250;

bool sameRate(clk::Rational a, clk::Rational b)
{
    return a.num == b.num && a.den == b.den;
}
} // namespace

LegRuntimeManager::RunningLeg::RunningLeg() = default;
LegRuntimeManager::RunningLeg::~RunningLeg() = default;

LegRuntimeManager::LegRuntimeManager(const clk::ClockService &clock,
                                     programimage::ProgramProductionSource *productions,
                                     audioengine::AudioEndpointHost *endpoints, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_productions(productions)
    , m_endpoints(endpoints)
{
    m_demandTimer.setInterval(kDemandPollMs);
    m_demandTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_demandTimer, &QTimer::timeout, this, &LegRuntimeManager::pollDemand);
    m_demandTimer.start();
}

LegRuntimeManager::~LegRuntimeManager()
{
    m_shuttingDown = true;
    m_demandTimer.stop();
    for (auto &[id, leg] : m_legs)
        stopLeg(id, *leg);
    m_legs.clear();
}

void LegRuntimeManager::registerFactory(OutputKind kind, OutputTransportFactory *factory)
{
    m_factories[kind] = factory;
}

OutputTransportFactory *LegRuntimeManager::factoryFor(OutputKind kind) const
{
    const auto it = m_factories.find(kind);
    return it == m_factories.end() ? nullptr : it->second;
}

std::string LegRuntimeManager::endpointIdFor(const QString &outputId)
{
    return outputId.toStdString();
}

LegRuntimeManager::RunningLeg &LegRuntimeManager::legFor(const QString &outputId)
{
    std::unique_ptr<RunningLeg> &slot = m_legs[outputId];
    if (!slot)
        slot = std::make_unique<RunningLeg>();
    return *slot;
}

LegRuntimeManager::RunningLeg *LegRuntimeManager::findLeg(const QString &outputId) const
{
    const auto it = m_legs.find(outputId);
    return it == m_legs.end() ? nullptr : it->second.get();
}

// --- reconciling ---------------------------------------------------------------------------

void LegRuntimeManager::reconcile(OutputKind kind, const QList<LegSpec> &specs)
{
    QSet<QString> listed;
    for (const LegSpec &spec : specs) {
        applySpec(kind, spec);
        listed.insert(spec.outputId);
    }
    // Ids first: stopping emits, and a listener may call back in.
    QList<QString> dropped;
    for (const auto &[id, leg] : m_legs) {
        if (leg->kind == kind && !listed.contains(id))
            dropped.append(id);
    }
    for (const QString &id : dropped) {
        RunningLeg *leg = findLeg(id);
        if (!leg || leg->kind != kind)
            continue;
        stopLeg(id, *leg);
        if (m_endpoints)
            m_endpoints->destroyAudioEndpoint(endpointIdFor(id));
        m_legs.erase(id);
    }
}

void LegRuntimeManager::applySpec(OutputKind kind, const LegSpec &spec)
{
    OutputTransportFactory *factory = factoryFor(kind);
    if (!factory)
        return;
    const bool rateAccepted = factory->acceptsRate(spec.rate);
    if (!rateAccepted && spec.enabled)
        return;

    RunningLeg &leg = legFor(spec.outputId);
    leg.kind = kind;
    bool keyChanged = false;
    if (leg.spec.productionKey != spec.productionKey) {
        stopLeg(spec.outputId, leg);
        keyChanged = true;
    }

    // Every listed output owns an endpoint, disabled ones too, so that
    // enabling a leg later finds its audio already routed.
    bool endpointMade = false;
    const OutputTransportFactory::EndpointFormat format = factory->endpointFormat();
    if (m_endpoints && format.channels >= 1 && leg.endpoint.index < 0) {
        const audioengine::AudioEndpointRef ref =
            m_endpoints->createAudioEndpoint(endpointIdFor(spec.outputId), format.channels, format.sampleRate);
        leg.endpoint = ref.handle;
        leg.endpointChannels = ref.channels;
        leg.endpointSampleRate = ref.sampleRate;
        endpointMade = ref.handle.index >= 0 && ref.channels > 0;
    }

    const bool wasEnabled = leg.spec.enabled;
    const clk::Rational oldRate = leg.spec.rate;
    const std::int64_t oldLatencyNs = leg.spec.latencyOffsetNs;
    const bool sameName = leg.spec.sourceName == spec.sourceName;

    leg.spec = spec;
    if (!rateAccepted)
        leg.spec.rate = oldRate;

    if (m_endpoints && leg.endpoint.index >= 0)
        m_endpoints->setOutputLeadNs(endpointIdFor(spec.outputId), leg.spec.latencyOffsetNs);

    if (!leg.spec.enabled) {
        stopLeg(spec.outputId, leg);
        return;
    }

    const bool retuned = !sameRate(oldRate, leg.spec.rate) || oldLatencyNs != leg.spec.latencyOffsetNs;
    if (retuned && leg.runner) {
        if (!leg.spec.productionKey.empty()) {
            m_cadences[leg.spec.productionKey][spec.outputId] =
                StreamCadence{leg.spec.rate, leg.spec.latencyOffsetNs};
            publishStreamRate(leg.spec.productionKey);
        }
        leg.runner->setFrameRate(leg.spec.rate);
        leg.runner->setLatencyOffsetNs(leg.spec.latencyOffsetNs);
    }

    if (wasEnabled && !keyChanged) {
        if (!sameName) {
            restartIfDriven(spec.outputId, leg);
            return;
        }
        // A start that failed for want of an endpoint said it would be
        // retried: the endpoint made just now is that retry's chance.
        if (endpointMade && !leg.thread.joinable())
            tryStart(spec.outputId, leg);
        return;
    }
    tryStart(spec.outputId, leg);
}

void LegRuntimeManager::refreshGate(OutputKind kind)
{
    QList<QString> ids;
    for (const auto &[id, leg] : m_legs) {
        if (leg->kind == kind)
            ids.append(id);
    }
    for (const QString &id : ids) {
        RunningLeg *leg = findLeg(id);
        if (!leg || leg->kind != kind || !leg->spec.enabled)
            continue;
        OutputTransportFactory *factory = factoryFor(kind);
        if (factory && factory->gateOpen())
            tryStart(id, *leg);
        else
            stopLeg(id, *leg);
    }
}

// --- queries -------------------------------------------------------------------------------

bool LegRuntimeManager::isDriven(const QString &outputId) const
{
    const RunningLeg *leg = findLeg(outputId);
    return leg && leg->driven.load(std::memory_order_acquire);
}

QString LegRuntimeManager::lastError(const QString &outputId) const
{
    const RunningLeg *leg = findLeg(outputId);
    return leg ? leg->lastError : QString();
}
