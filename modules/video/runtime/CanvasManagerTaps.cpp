#include "modules/video/runtime/CanvasManager.h"

#include "engine/clk/ClockService.h"
#include "engine/programimage/ProgramRing.h"
#include "modules/outputs/models/LegHealth.h"
#include "modules/outputs/models/OutputLeadSource.h"
#include "modules/outputs/models/OutputSource.h"
#include "modules/outputs/models/PhysicalOutput.h"
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasWindow.h"
#include "modules/outputs/models/ProductionKey.h"
#include "modules/video/models/CanvasData.h"
#include "modules/video/runtime/ProductionTiming.h"
#include "modules/video/runtime/RenderLogging.h"

#include <algorithm>

namespace {

// Ring keys of one canvas, with their groups.
QList<QPair<std::string, QString>> ringsOf(const ProgramProductions &productions, const QString &canvasId)
{
    QList<QPair<std::string, QString>> rings;
    for (const std::string &key : productions.ringKeys()) {
        const auto [canvas, group] = splitProductionKey(key);
        if (canvas == canvasId)
            rings.append({key, group});
    }
    return rings;
}

} // namespace

void CanvasManager::attachProgramTap(const QString &canvasId, const QString &group, int kind,
                                     std::shared_ptr<programimage::ProgramFrameSink> sink)
{
    if (!sink)
        return;
    const QString tapGroup = productionGroup(group);
    const std::string key = productionKey(canvasId, tapGroup);
    if (m_productions.hasTap(key, sink))
        return;
    const HeldTap tap{tapGroup, kind, sink};
    const CanvasData *canvas = canvasById(canvasId);
    if (m_config && canvas && !canvas->enabled()) {
        // Parked until the canvas runs again; it opens nothing meanwhile.
        QList<HeldTap> &parked = m_suspendedTaps[canvasId];
        if (std::none_of(parked.cbegin(), parked.cend(), [&](const HeldTap &held) { return held.sameTap(tap); }))
            parked.append(tap);
        return;
    }
    CanvasCompositor *compositor = acquireCompositor(canvasId, tapGroup, canvas ? canvas->parameterisation() : kind);
    if (!compositor)
        return;
    m_heldTaps[canvasId].append(tap);
    m_productions.attachTap(key, programimage::RingSpec{}, std::move(sink));
    wireOpenedProduction(canvasId, tapGroup, compositor);
}

void CanvasManager::detachProgramTap(const QString &canvasId, const QString &group,
                                     const std::shared_ptr<programimage::ProgramFrameSink> &sink)
{
    const QString tapGroup = productionGroup(group);
    const std::string key = productionKey(canvasId, tapGroup);
    const HeldTap tap{tapGroup, 0, sink};
    const auto matches = [&tap](const HeldTap &held) { return held.sameTap(tap); };
    if (const auto parked = m_suspendedTaps.find(canvasId); parked != m_suspendedTaps.end())
        parked->removeIf(matches);
    if (!sink || !m_productions.hasTap(key, sink))
        return;
    if (const auto held = m_heldTaps.find(canvasId); held != m_heldTaps.end())
        held->removeIf(matches);
    m_productions.detachTap(key, sink);
    releaseCompositor(canvasId, tapGroup);
    applyPresentationRate(canvasId, tapGroup);
}

std::shared_ptr<programimage::ProgramRing> CanvasManager::acquireProgramRing(const QString &canvasId,
                                                                            const QString &group, int kind)
{
    if (canvasId.isEmpty())
        return nullptr;
    const QString ringGroup = productionGroup(group);
    const std::string key = productionKey(canvasId, ringGroup);
    if (m_productions.hasRing(key))
        return m_productions.acquireRing(key, programimage::RingSpec{});
    m_productions.setRingDepth(key, retainedFramesFor(canvasId, ringGroup));
    const CanvasData *canvas = canvasById(canvasId);
    CanvasCompositor *compositor = acquireCompositor(canvasId, ringGroup, canvas ? canvas->parameterisation() : kind);
    std::shared_ptr<programimage::ProgramRing> ring = m_productions.acquireRing(key, programimage::RingSpec{});
    if (compositor) {
        wireOpenedProduction(canvasId, ringGroup, compositor);
    } else {
        // Handed out dark: resuming the canvas attaches it.
        m_productions.detachTap(key, ring);
    }
    return ring;
}

void CanvasManager::releaseProgramRing(const QString &canvasId, const QString &group)
{
    const std::string key = productionKey(canvasId, group);
    if (!m_productions.hasRing(key))
        return;
    // The last holder gives back the compositor user the first one took.
    if (m_productions.ringHolders(key) == 1)
        detachProgramTap(canvasId, group, m_productions.ringFor(key));
    m_productions.releaseRing(key);
}

void CanvasManager::parkProgramTaps(const QString &canvasId)
{
    for (const HeldTap &tap : m_heldTaps.take(canvasId)) {
        m_productions.detachTap(productionKey(canvasId, tap.group), tap.sink);
        releaseCompositor(canvasId, tap.group);
        m_suspendedTaps[canvasId].append(tap);
    }
    // Rings stay registered with their holders and go dark until resumed.
    for (const auto &[key, group] : ringsOf(m_productions, canvasId)) {
        const std::shared_ptr<programimage::ProgramFrameSink> ring = m_productions.ringFor(key);
        if (!m_productions.hasTap(key, ring))
            continue;
        m_productions.detachTap(key, ring);
        releaseCompositor(canvasId, group);
    }
}

void CanvasManager::reattachProgramTaps(const QString &canvasId)
{
    for (const HeldTap &tap : m_suspendedTaps.take(canvasId))
        attachProgramTap(canvasId, tap.group, tap.kind, tap.sink);
    const CanvasData *canvas = canvasById(canvasId);
    for (const auto &[key, group] : ringsOf(m_productions, canvasId)) {
        const std::shared_ptr<programimage::ProgramFrameSink> ring = m_productions.ringFor(key);
        if (m_productions.hasTap(key, ring))
            continue;
        CanvasCompositor *compositor = acquireCompositor(canvasId, group, canvas ? canvas->parameterisation() : 0);
        if (!compositor)
            continue;
        m_productions.attachTap(key, programimage::RingSpec{}, ring);
        wireOpenedProduction(canvasId, group, compositor);
    }
}

qint64 CanvasManager::productionLeadNs(const QString &canvasId, const QString &group) const
{
    if (!m_leads || canvasSourceTiming(canvasId) == clk::SourceTiming::Live)
        return 0;
    return m_leads->syncGroupLeadNs(group);
}

qint64 CanvasManager::retainedSpanNs(const QString &canvasId, const QString &group) const
{
    if (!m_leads)
        return 0;
    qint64 span = m_leads->syncGroupTrimSpanNs(group);
    // A live canvas presents at once; only the spread beyond the group's
    // lead has to be held back for the later outputs.
    if (canvasSourceTiming(canvasId) == clk::SourceTiming::Live)
        span -= m_leads->syncGroupLeadNs(group);
    return span;
}

int CanvasManager::retainedFramesFor(const QString &canvasId, const QString &group) const
{
    return video::timing::retainedFrames(retainedSpanNs(canvasId, group), cadencePeriodNsFor(canvasId));
}

int CanvasManager::leadFramesFor(const QString &canvasId, const QString &group) const
{
    return video::timing::leadFrames(productionLeadNs(canvasId, group), cadencePeriodNsFor(canvasId));
}

qint64 CanvasManager::retainedShortfallNs(const QString &canvasId, const QString &group) const
{
    return video::timing::retainedShortfallNs(retainedSpanNs(canvasId, group), cadencePeriodNsFor(canvasId));
}

quint64 CanvasManager::retainedBytesFor(const QString &canvasId, const QString &group) const
{
    const QString tapGroup = productionGroup(group);
    const CanvasData *canvas = canvasById(canvasId);
    const QSize raster = canvas ? canvas->outputRasterSize() : QSize(-1, -1);
    const quint64 taps = static_cast<quint64>(m_productions.tapCount(productionKey(canvasId, tapGroup)));
    return static_cast<quint64>(std::max(raster.width(), 0)) * static_cast<quint64>(std::max(raster.height(), 0)) *
           static_cast<quint64>(retainedFramesFor(canvasId, tapGroup)) * (taps + 1) * 4;
}

void CanvasManager::setCanvasSourceTiming(const QString &canvasId, clk::SourceTiming timing)
{
    if (canvasSourceTiming(canvasId) == timing)
        return;
    m_sourceTimings.insert(canvasId, timing);
    if (timing == clk::SourceTiming::Live) {
        qCWarning(lcAvCadence).noquote() << "canvas" << canvasId
                                       << "carries a Live source; production lead clamped to 0";
    }
    refreshProductionLeads();
}

void CanvasManager::refreshProductionLeads()
{
    if (m_config)
        applyPresentation();
    for (const std::string &key : m_productions.ringKeys()) {
        const auto [canvasId, group] = splitProductionKey(key);
        m_productions.setRingDepth(key, retainedFramesFor(canvasId, group));
    }
    for (const auto &[pair, compositor] : m_compositors) {
        compositor->setTextureRingDepth(retainedFramesFor(pair.first, pair.second));
        setCadenceLatencyOffset(compositor->canvasRendererItem(), productionLeadNs(pair.first, pair.second));
    }
    QSet<QString> windowCanvases;
    for (auto it = m_windowGroups.cbegin(); it != m_windowGroups.cend(); ++it)
        windowCanvases.insert(it.key().first);
    for (const QString &canvasId : std::as_const(windowCanvases))
        refreshLegParameters(canvasId);
    refreshSourceQueueDepths();
}

QVariantMap CanvasManager::legHealth(const QString &outputId) const
{
    const PhysicalOutput *output = m_outputs ? m_outputs->output(outputId) : nullptr;
    if (!output)
        return LegHealth::undriven().toVariantMap();
    const WindowKey *shown = nullptr;
    for (auto it = m_current.cbegin(); it != m_current.cend(); ++it) {
        if (it.value().kind == FullScreen && it.key().second == output->address) {
            shown = &it.key();
            break;
        }
    }
    const CanvasWindow *window = shown ? m_windows.value(*shown) : nullptr;
    if (!window)
        return LegHealth::undriven().toVariantMap();
    const QString canvasId = shown->first;
    const QString group = m_current.value(*shown).group;
    const clk::ClockService *clock = clockService();
    const CanvasWindow::PresenterStats stats = window->presenterStats(clock ? clock->mediaNowContinuousNs() : 0);
    LegHealth health = LegHealth::unmeasured();
    health.ticks = stats.ticks;
    health.repeats = stats.repeats;
    health.drops = stats.drops;
    health.leadMs = static_cast<double>(productionLeadNs(canvasId, group)) / 1e6;
    health.selectMs = static_cast<double>(output->latencyOffsetNs) / 1e6;
    health.ringFrames = retainedFramesFor(canvasId, group);
    health.ringBytes = retainedBytesFor(canvasId, group);
    health.trimShortfallMs = static_cast<double>(retainedShortfallNs(canvasId, group)) / 1e6;
    health.ringError = compositorError(canvasId, group);
    return health.toVariantMap();
}

std::shared_ptr<programimage::ProgramRing> CanvasManager::acquireRing(const std::string &key,
                                                                     programimage::RingSpec spec)
{
    const auto [canvasId, group] = splitProductionKey(key);
    return acquireProgramRing(canvasId, group, spec.canvasKind);
}

void CanvasManager::releaseRing(const std::string &key)
{
    const auto [canvasId, group] = splitProductionKey(key);
    releaseProgramRing(canvasId, group);
}

void CanvasManager::attachTap(const std::string &key, programimage::RingSpec spec,
                              std::shared_ptr<programimage::ProgramFrameSink> sink)
{
    const auto [canvasId, group] = splitProductionKey(key);
    attachProgramTap(canvasId, group, spec.canvasKind, std::move(sink));
}

void CanvasManager::detachTap(const std::string &key, const std::shared_ptr<programimage::ProgramFrameSink> &sink)
{
    const auto [canvasId, group] = splitProductionKey(key);
    detachProgramTap(canvasId, group, sink);
}

std::int64_t CanvasManager::productionLeadNs(const std::string &key) const
{
    const auto [canvasId, group] = splitProductionKey(key);
    return productionLeadNs(canvasId, group);
}

std::uint64_t CanvasManager::retainedBytes(const std::string &key) const
{
    const auto [canvasId, group] = splitProductionKey(key);
    return retainedBytesFor(canvasId, group);
}

std::int64_t CanvasManager::retainedShortfallNs(const std::string &key) const
{
    const auto [canvasId, group] = splitProductionKey(key);
    return retainedShortfallNs(canvasId, group);
}

std::string CanvasManager::productionError(const std::string &key) const
{
    const auto [canvasId, group] = splitProductionKey(key);
    return m_productions.productionError(productionKey(canvasId, group));
}

void CanvasManager::setStreamRate(const std::string &key, clk::Rational rate, std::int64_t latencyNs)
{
    m_productions.setStreamRate(key, rate, latencyNs);
}

void CanvasManager::clearStreamRate(const std::string &key)
{
    m_productions.clearStreamRate(key);
}
