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

#include <algorithm>

namespace {

QString normalTapGroup(const QString &group)
{
    return group.isEmpty() ? QStringLiteral("house") : group;
}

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
    const QString tapGroup = normalTapGroup(group);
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
    const QString tapGroup = normalTapGroup(group);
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
    const QString ringGroup = normalTapGroup(group);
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
    Q_UNUSED(canvasId);
    return m_leads ? m_leads->syncGroupLeadNs(group) : 0;
}

quint64 CanvasManager::retainedBytesFor(const QString &canvasId, const QString &group) const
{
    const CanvasData *canvas = canvasById(canvasId);
    const QSize raster = canvas ? canvas->outputRasterSize() : QSize(-1, -1);
    const quint64 taps = static_cast<quint64>(m_productions.tapCount(productionKey(canvasId, normalTapGroup(group))));
    return static_cast<quint64>(std::max(raster.width(), 0)) * static_cast<quint64>(std::max(raster.height(), 0)) *
           static_cast<quint64>(retainedFramesFor(canvasId, group)) * (taps + 1) * 4;
}

void CanvasManager::refreshProductionLeads()
{
    if (m_config)
        applyPresentation();
    for (const std::string &key : m_productions.ringKeys()) {
        const auto [canvasId, group] = splitProductionKey(key);
        m_productions.setRingDepth(key, retainedFramesFor(canvasId, group));
    }
    for (const auto &[pair, compositor] : m_compositors)
        compositor->setTextureRingDepth(retainedFramesFor(pair.first, pair.second));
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
    // No shortfall while productions retain a single frame.
    health.trimShortfallMs = 0.0;
    health.ringError = compositorError(canvasId, group);
    return health.toVariantMap();
}
