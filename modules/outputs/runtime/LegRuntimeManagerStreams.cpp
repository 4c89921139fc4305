#include "modules/outputs/runtime/LegRuntimeManager.h"

#include "engine/clk/LockState.h"
#include "engine/leg/LegRunner.h"
#include "engine/programimage/ProgramProductionSource.h"
#include "engine/programimage/ProgramRing.h"
#include "modules/outputs/models/LegHealth.h"
#include "modules/outputs/runtime/OutputTransportFactory.h"

#include <set>

namespace {
constexpr double kNsPerMs = 1'000'000.0;
}

// --- stream cadence ------------------------------------------------------------------------

void LegRuntimeManager::registerStreamRate(const QString &outputId, const RunningLeg &leg)
{
    const std::string &key = leg.spec.productionKey;
    if (key.empty())
        return;
    m_cadences[key][outputId] = StreamCadence{leg.spec.rate, leg.spec.latencyOffsetNs};
    publishStreamRate(key);
}

void LegRuntimeManager::unregisterStreamRate(const QString &outputId, const std::string &productionKey)
{
    const auto it = m_cadences.find(productionKey);
    if (it == m_cadences.end() || it->second.erase(outputId) == 0)
        return;
    publishStreamRate(productionKey);
}

void LegRuntimeManager::publishStreamRate(const std::string &productionKey)
{
    if (!m_productions || productionKey.empty())
        return;
    const auto it = m_cadences.find(productionKey);
    if (it == m_cadences.end() || it->second.empty()) {
        if (it != m_cadences.end())
            m_cadences.erase(it);
        m_productions->clearStreamRate(productionKey);
        return;
    }
    // The production renders at the fastest rate any of its legs needs;
    // among equal rates the first leg in id order decides the latency.
    const StreamCadence *best = nullptr;
    for (const auto &[id, cadence] : it->second) {
        if (!best || best->rate.num * cadence.rate.den < cadence.rate.num * best->rate.den)
            best = &cadence;
    }
    m_productions->setStreamRate(productionKey, best->rate, best->latencyOffsetNs);
}

// --- the production's ring -----------------------------------------------------------------

void LegRuntimeManager::refreshRingFormat(const std::string &productionKey)
{
    if (productionKey.empty())
        return;
    bool acceptsUyvy = true;
    programimage::ProgramRing *ring = nullptr;
    for (const auto &[id, leg] : m_legs) {
        if (leg->boundKey != productionKey || !leg->ring)
            continue;
        ring = leg->ring.get();
        const OutputTransportFactory *factory = factoryFor(leg->kind);
        if (!factory || !factory->acceptsUyvy())
            acceptsUyvy = false;
    }
    if (ring)
        ring->setAcceptsUyvy(acceptsUyvy);
}

void LegRuntimeManager::refreshRingDemand(const std::string &productionKey)
{
    if (productionKey.empty())
        return;
    bool consuming = false;
    programimage::ProgramRing *ring = nullptr;
    for (const auto &[id, leg] : m_legs) {
        if (leg->boundKey != productionKey || !leg->ring)
            continue;
        ring = leg->ring.get();
        if (leg->runner && leg->runner->wantsFrames())
            consuming = true;
    }
    if (ring)
        ring->setConsuming(consuming);
}

void LegRuntimeManager::pollDemand()
{
    std::set<std::string> keys;
    for (const auto &[id, leg] : m_legs) {
        if (!leg->boundKey.empty())
            keys.insert(leg->boundKey);
    }
    for (const std::string &key : keys)
        refreshRingDemand(key);
}

// --- health --------------------------------------------------------------------------------

QVariantMap LegRuntimeManager::healthFor(const QString &outputId) const
{
    const RunningLeg *leg = findLeg(outputId);
    if (!leg)
        return {};
    LegHealth health;
    const bool driven = leg->driven.load(std::memory_order_acquire);
    health.driven = driven;
    clk::Rational rate{0, 1};
    double latencyMs = 0.0;
    if (driven && leg->runner) {
        const leg::LegRunner &runner = *leg->runner;
        health.ticks = static_cast<std::uint64_t>(runner.ticks());
        health.repeats = static_cast<std::uint64_t>(runner.repeats());
        health.drops = static_cast<std::uint64_t>(runner.drops());
        // Nothing measured yet reads as unknown, not as a perfect 0.
        health.jitterMs = runner.intervalCount() > 0 ? double(runner.largestJitterNs()) / kNsPerMs : -1.0;
        health.lockStateName = runner.hasLockState() ? QString::fromLatin1(clk::lockStateName(runner.lockState()))
                                                     : LegHealth::unmeasured().lockStateName;
        health.selectMs = double(runner.latencyOffsetNs()) / kNsPerMs;
        const std::string &key = leg->spec.productionKey;
        if (m_productions) {
            health.leadMs = double(m_productions->productionLeadNs(key)) / kNsPerMs;
            health.ringBytes = m_productions->retainedBytes(key);
            health.trimShortfallMs = double(m_productions->retainedShortfallNs(key)) / kNsPerMs;
            health.ringError = QString::fromStdString(m_productions->productionError(key));
        }
        health.ringFrames = leg->ring ? leg->ring->depth() : 0;
        rate = runner.frameRate();
        latencyMs = double(runner.latencyOffsetNs()) / kNsPerMs;
    }
    QVariantMap map = health.toVariantMap();
    map.insert(QStringLiteral("publishing"), driven);
    map.insert(QStringLiteral("rateNum"), QVariant::fromValue<qint64>(rate.num));
    map.insert(QStringLiteral("rateDen"), QVariant::fromValue<qint64>(rate.den));
    map.insert(QStringLiteral("latencyMs"), latencyMs);
    return map;
}
