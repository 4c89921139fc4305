#include "modules/video/runtime/CanvasManager.h"

#include "engine/clk/AudioPosition.h"
#include "engine/clk/OutputCadence.h"
#include "engine/screens/CanvasMonitor.h"
#include "modules/core/threading/Owner.h"
#include "modules/outputs/models/ProductionKey.h"
#include "modules/video/config/CanvasConfigManager.h"
#include "modules/video/models/CanvasData.h"
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasContent.h"
#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/CanvasWindow.h"
#include "modules/video/runtime/ProductionTiming.h"

#include <limits>
#include <vector>

namespace {

bool sameRate(clk::Rational a, clk::Rational b)
{
    return a.num == b.num && a.den == b.den;
}

} // namespace

void CanvasManager::attachCadence(CanvasRenderer *renderer, const QString &screenId, const QPoint &positionHint,
                                  qint64 latencyOffsetNs)
{
    if (!renderer || !m_engine)
        return;
    detachCadence(renderer);
    clk::CadenceRate found;
    if (m_monitor) {
        if (const std::optional<devices::Display> display = m_monitor->displayForId(screenId, positionHint))
            found = clk::cadenceRateFromDisplay(display->rateNum, display->rateDen, display->refreshHz);
    }
    attachCadenceAtRate(renderer, found.rate, latencyOffsetNs, found.discovery, screenId);
}

void CanvasManager::attachCadenceAtRate(CanvasRenderer *renderer, clk::Rational rate, qint64 latencyOffsetNs,
                                        clk::RateDiscovery discovery, const QString &screenId)
{
    if (!renderer || !m_engine)
        return;
    if (!m_audioPosition) {
        m_audioPosition = std::make_unique<clk::AudioPosition>(clockService());
        m_audioPosition->start();
    }
    auto cadence = std::make_unique<clk::OutputCadence>(m_audioPosition.get(), rate, discovery);
    cadence->start();
    cadence->setLeadNs(latencyOffsetNs);
    // Returns once the renderer's thread has let go of the cadence it had,
    // so the record may destroy that one below.
    renderer->setCadence(cadence.get());
    RendererCadence &record = m_cadences[renderer];
    record.cadence = std::move(cadence);
    record.screenId = screenId;
}

void CanvasManager::detachCadence(CanvasRenderer *renderer)
{
    if (!renderer)
        return;
    renderer->setCadence(nullptr);
    m_cadences.erase(renderer);
}

void CanvasManager::setCadenceLatencyOffset(CanvasRenderer *renderer, qint64 ns)
{
    if (const auto it = m_cadences.find(renderer); it != m_cadences.end())
        it->second.cadence->setLeadNs(ns);
}

const clk::OutputCadence *CanvasManager::cadenceOf(const CanvasRenderer *renderer) const
{
    const auto it = m_cadences.find(const_cast<CanvasRenderer *>(renderer));
    return it == m_cadences.end() ? nullptr : it->second.cadence.get();
}

QString CanvasManager::cadenceScreenOf(const CanvasRenderer *renderer) const
{
    const auto it = m_cadences.find(const_cast<CanvasRenderer *>(renderer));
    return it == m_cadences.end() ? QString() : it->second.screenId;
}

qint64 CanvasManager::cadencePeriodNsFor(const QString &canvasId) const
{
    for (const OutputProduction &production : outputProductionsFor(canvasId)) {
        const clk::OutputCadence *cadence = cadenceOf(production.second);
        if (!cadence)
            continue;
        if (const qint64 period = video::timing::periodNs(cadence->rate()); period > 0)
            return period;
        break;
    }
    if (const auto stream = m_streamCadences.constFind(canvasId); stream != m_streamCadences.cend()) {
        if (stream->rate.num > 0 && stream->rate.den > 0)
            return video::timing::periodNs(stream->rate);
    }
    return video::timing::kDefaultPeriodNs;
}

clk::Rational CanvasManager::cadenceRate(const QString &canvasId) const
{
    const QList<OutputProduction> productions = outputProductionsFor(canvasId);
    const clk::OutputCadence *cadence = productions.isEmpty() ? nullptr : cadenceOf(productions.constFirst().second);
    return cadence ? cadence->rate() : clk::Rational{0, 0};
}

void CanvasManager::setCanvasStreamRate(const QString &canvasId, clk::Rational rate, qint64 latencyNs)
{
    if (rate.num <= 0 || rate.den <= 0)
        return;
    m_streamCadences.insert(canvasId, StreamCadence{rate, latencyNs});
    const QSet<CanvasRenderer *> owned = displayOwnedRenderers(canvasId);
    for (const auto &[pair, compositor] : m_compositors) {
        CanvasRenderer *renderer = pair.first == canvasId ? compositor->canvasRendererItem() : nullptr;
        if (!renderer || owned.contains(renderer))
            continue;
        const qint64 lead = productionLeadNs(canvasId, pair.second);
        // The same rate and lead again restarts nothing.
        if (const clk::OutputCadence *current = cadenceOf(renderer);
            current && sameRate(current->rate(), rate) && current->leadNs() == lead)
            continue;
        renderer->setClockService(clockService());
        attachCadenceAtRate(renderer, rate, lead, clk::RateDiscovery::FromDisplay, QString());
    }
}

void CanvasManager::clearCanvasStreamRate(const QString &canvasId)
{
    m_streamCadences.remove(canvasId);
    const QSet<CanvasRenderer *> owned = displayOwnedRenderers(canvasId);
    for (const auto &[pair, compositor] : m_compositors) {
        CanvasRenderer *renderer = pair.first == canvasId ? compositor->canvasRendererItem() : nullptr;
        if (renderer && !owned.contains(renderer))
            detachCadence(renderer);
    }
}

void CanvasManager::onProductionStreamRateChanged(const std::string &key)
{
    const QString canvasId = splitProductionKey(key).first;
    if (const std::optional<ProgramProductions::StreamRate> rate = m_productions.streamRate(key))
        setCanvasStreamRate(canvasId, rate->rate, rate->companion);
    else
        clearCanvasStreamRate(canvasId);
}

void CanvasManager::reapplyStreamRate(const QString &canvasId)
{
    if (const auto it = m_streamCadences.constFind(canvasId); it != m_streamCadences.cend())
        setCanvasStreamRate(canvasId, it->rate, it->latencyNs);
}

void CanvasManager::promotePacerIfNeeded(const QString &canvasId, const QString &group)
{
    const ProductionPair pair{canvasId, productionGroup(group)};
    bool found = false;
    int bestRank = std::numeric_limits<int>::max();
    QString best;
    for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it) {
        if (it.key().first != canvasId || m_windowGroups.value(it.key()) != pair.second || !it.value() ||
            !it.value()->canvasRendererItem())
            continue;
        const QString &screen = it.key().second;
        const int rank = addressRank(canvasId, screen);
        if (!found || rank < bestRank || (rank == bestRank && screen < best)) {
            found = true;
            bestRank = rank;
            best = screen;
        }
    }

    if (const auto current = m_pacers.constFind(pair); current != m_pacers.cend()) {
        if (found && *current == best)
            return;
        const WindowKey demoted{canvasId, *current};
        if (CanvasWindow *window = m_windows.value(demoted))
            window->setProductionDriving(false);
        dropDisplayRenderer(demoted);
        m_pacers.remove(pair);
    }
    if (!found) {
        reapplyStreamRate(canvasId);
        return;
    }
    CanvasWindow *window = m_windows.value({canvasId, best});
    m_pacers.insert(pair, best);
    window->setProductionDriving(true);
    registerDisplayRenderer(canvasId, window->canvasRendererItem(), best, positionHintFor(canvasId, best),
                            productionLeadNs(canvasId, pair.second), pair.second);
}

int CanvasManager::sourceQueueDepthFor(const QString &canvasId) const
{
    const qint64 period = cadencePeriodNsFor(canvasId);
    std::vector<std::int64_t> leads;
    bool previewOnly = false;
    for (const auto &[pair, compositor] : m_compositors) {
        if (pair.first != canvasId)
            continue;
        leads.push_back(productionLeadNs(canvasId, pair.second));
        previewOnly = previewOnly || compositorWatchedByOnlyPreview(canvasId, pair.second);
    }
    for (const std::string &key : m_productions.ringKeys()) {
        const auto [canvas, group] = splitProductionKey(key);
        if (canvas == canvasId)
            leads.push_back(productionLeadNs(canvasId, group));
    }
    return video::timing::sourceQueueDepth(period, leads, previewOnly);
}

void CanvasManager::refreshSourceQueueDepths()
{
    if (!m_content)
        return;
    QHash<QString, int> depths;
    if (m_config) {
        for (const CanvasData *canvas : m_config->canvases())
            depths.insert(canvas->canvasId(), sourceQueueDepthFor(canvas->canvasId()));
    }
    owner::post(m_content, [depths](CanvasContent &content) { content.setQueueDepths(depths); });
}

void CanvasManager::wireContentQueues(const QString &canvasId, CanvasRenderer *renderer, const QString &group)
{
    refreshSourceQueueDepths();
    if (!renderer)
        return;
    owner::post(m_content, [canvasId, renderer, group](CanvasContent &content) {
        content.wireCanvasContentQueues(canvasId, renderer, group);
    });
}
