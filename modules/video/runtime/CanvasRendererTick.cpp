// The renderer's tick: the due frame of every drawn source, transitions from
// tick to tick, and the switch reports.
#include "modules/video/runtime/CanvasRenderer.h"

#include "engine/transitions/TransitionSpec.h"
#include "engine/videoengine/PendingFrame.h"
#include "engine/videoengine/SourceFrameQueue.h"
#include "modules/video/runtime/FieldDeinterlacer.h"
#include "modules/video/runtime/RenderLogging.h"
#include "modules/video/runtime/UploadVideoFrame.h"
#include "modules/video/runtime/YuvVideoMaterial.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>

namespace {

constexpr qint64 kGiveUpAfterNs = 1'000'000'000;

const char *decodePathName(int path)
{
    switch (path) {
    case 0: return "None";
    case 1: return "Native";
    case 2: return "Readback";
    case 3: return "Direct";
    case 4: return "Converted";
    }
    return "?";
}

} // namespace

qint64 CanvasRenderer::beginTick()
{
    const qint64 time = computeTickTime();
    m_pendingTickNs = time;
    m_pendingTickValid = true;
    m_frameNs.store(time, std::memory_order_release);
    m_ticksRequested.fetch_add(1);
    return time;
}

bool CanvasRenderer::takeTickRequest(qint64 &time)
{
    const std::uint64_t requested = m_ticksRequested.load();
    if (requested == m_ticksRendered)
        return false;
    m_ticksRendered = requested;
    time = m_pendingTickValid ? m_pendingTickNs : computeTickTime();
    m_frameNs.store(time, std::memory_order_release);
    return true;
}

void CanvasRenderer::finishTick()
{
    // Serves the tick only when the scene did not (no root node, hidden, or
    // a retired frame guard), so due frames are consumed regardless.
    qint64 time = 0;
    if (!takeTickRequest(time))
        return;
    {
        std::lock_guard lock(m_renderMutex);
        m_ticked = true;
        presentDueFrames(time);
        advanceTransitions(time);
        m_ticked = true;
    }
    flushPictureRequests();
}

void CanvasRenderer::presentDueFrames(qint64 now)
{
    applyStagedState(now);

    const int presented = framesPresented();
    const int late = framesLate();
    const int depth = queueDepth();
    const int hardware = framesHardwareUpload();
    const int readback = framesReadback();
    const int zeroCopy = framesZeroCopy();
    int depthSum = 0;

    QSet<QString> retiredSources;
    for (const video::CanvasLayer &layer : std::as_const(m_retiredLayers))
        retiredSources.insert(layer.source);
    QSet<QString> currentSources;
    for (const video::CanvasLayer &layer : std::as_const(m_currentLayers)) {
        currentSources.insert(layer.source);
        if (retiredSources.contains(layer.source))
            continue;
        if (layer.kind == video::CanvasLayer::OverlayPicture) {
            for (const video::BackdropLayer &backdrop : layer.backdrop)
                presentSource(backdrop.source, now, depthSum);
        } else {
            presentSource(layer.source, now, depthSum);
        }
    }
    presentOverlays(now);
    presentLanes(now);
    for (const video::CanvasLayer &layer : pairOutgoingLayers()) {
        for (const video::BackdropLayer &backdrop : layer.backdrop)
            presentSource(backdrop.source, now, depthSum);
    }
    const QSet<QString> outgoing = transitionSources();
    for (const QString &source : outgoing) {
        if (!currentSources.contains(source))
            presentSource(source, now, depthSum);
    }
    // A deferred switch's source keeps running so it is live when due.
    for (const QString &source : std::as_const(m_deferredSources)) {
        if (!currentSources.contains(source) && !outgoing.contains(source))
            presentSource(source, now, depthSum);
    }

    const bool holding = !m_retiredLayers.isEmpty()
                         || std::any_of(m_areas.cbegin(), m_areas.cend(),
                                        [](const AreaState &area) { return !area.heldLayers.isEmpty(); });
    if (holding)
        releaseSupersededRetiredLayers();

    m_queueDepth.store(depthSum, std::memory_order_relaxed);
    if (presented != framesPresented() || late != framesLate() || depth != depthSum
        || hardware != framesHardwareUpload() || readback != framesReadback() || zeroCopy != framesZeroCopy())
        emit statsChanged();
}

void CanvasRenderer::presentSource(const QString &source, qint64 now, int &depthSum)
{
    auto it = m_layerStates.find(source);
    if (it == m_layerStates.end() || !it->queue)
        return;
    LayerState &state = *it;
    const std::shared_ptr<videoengine::SourceFrameQueue> queue = state.queue;
    const std::vector<videoengine::PendingFrame> pending = queue->snapshot();
    depthSum += int(pending.size());
    if (pending.empty() || pending.front().presentNs > now)
        return; // the material keeps its picture

    // The newest due entry; the due ones before it are never shown.
    std::size_t chosen = 0;
    while (chosen + 1 < pending.size() && pending[chosen + 1].presentNs <= now)
        ++chosen;
    const videoengine::PendingFrame &entry = pending[chosen];
    if (entry.token == state.lastToken)
        return;
    codec::VideoFrameRef frame = queue->takeForPresentation(entry.token);
    if (frame.empty() || !frame.frame->buf[0])
        return;
    if (!state.material)
        state.material = std::make_shared<video::YuvVideoMaterial>();
    video::YuvVideoMaterial &material = *state.material;

    const video::FieldDeinterlacer *fields = material.deinterlacer();
    if ((entry.field == 1 || entry.field == 2) && (!fields || !fields->unavailable())) {
        if (!presentField(state, frame, entry)) {
            queue->noteUploadFailure();
            return;
        }
        state.lastToken = entry.token;
        m_framesPresented.fetch_add(1, std::memory_order_relaxed);
        m_framesLate.fetch_add(int(chosen), std::memory_order_relaxed);
        return;
    }

    material.suspendFields();
    if (!video::uploadVideoFrame(frame, &material)) {
        queue->noteUploadFailure();
        return;
    }
    state.frameSize = material.frameSize();
    checkDecodePath(source, state);
    state.lastToken = entry.token;
    m_framesPresented.fetch_add(1, std::memory_order_relaxed);
    m_framesLate.fetch_add(int(chosen), std::memory_order_relaxed);
    m_framesHardwareUpload.fetch_add(material.nativeUploadCount - state.seenNativeFrames, std::memory_order_relaxed);
    state.seenNativeFrames = material.nativeUploadCount;
    m_framesReadback.fetch_add(material.readbackCount - state.seenReadbacks, std::memory_order_relaxed);
    state.seenReadbacks = material.readbackCount;
    m_framesZeroCopy.fetch_add(material.zeroCopyCount - state.seenZeroCopies, std::memory_order_relaxed);
    state.seenZeroCopies = material.zeroCopyCount;
}

void CanvasRenderer::checkDecodePath(const QString &source, LayerState &state)
{
    const int path = int(state.material->lastUploadPath);
    if (state.decodePath == 0) {
        state.decodePath = path;
        return;
    }
    if (state.decodePath == path || state.decodePathWarned)
        return;
    state.decodePathWarned = true;
    qCWarning(lcAvRender, "decode path changed for %s: %s -> %s", source.toLocal8Bit().constData(),
              decodePathName(state.decodePath), decodePathName(path));
}

bool CanvasRenderer::presentField(LayerState &state, const codec::VideoFrameRef &frame,
                                  const videoengine::PendingFrame &entry)
{
    video::FieldDeinterlacer &fields = state.material->fields();
    const std::uint64_t flushes = state.queue->flushCount();
    if (flushes != state.seenFlushes) {
        fields.suspend(); // the history before a flush belongs to other pictures
        state.seenFlushes = flushes;
    }
    if (entry.frameSequence != state.lastFieldFrame) {
        if (!fields.upload(frame))
            return false;
        state.lastFieldFrame = entry.frameSequence;
    }
    const int parity = ((entry.field == 1) != frame.fieldScan.topFieldFirst) ? 1 : 0;
    fields.showField(parity, frame.fieldScan.mode);
    state.frameSize = fields.frameSize();
    return true;
}

void CanvasRenderer::advanceTransitions(qint64 now)
{
    for (AreaState &area : m_areas) {
        if (area.transition)
            advanceTransition(*area.transition, area.currentSource, now);
    }
    if (m_previousTickNs >= 0 && now >= m_previousTickNs)
        m_lastTickGapNs = now - m_previousTickNs;
    m_previousTickNs = now;
    reportAreaSwitches(now);
    advanceLanes(now);
}

void CanvasRenderer::advanceTransition(RunningTransition &t, const QString &source, qint64 now)
{
    if (t.finished)
        return;
    const qint64 previousTick = t.lastTickNs;
    t.lastTickNs = now;
    if (t.startNs < 0) {
        if (t.dueNs <= 0) {
            t.dueNs = now;
            t.untimed = true;
        } else if (now < t.dueNs) {
            return;
        }
        if (layerHasPicture(source)) {
            if (t.waitingSinceNs < 0) {
                // A timed transition whose first eligible tick came late
                // starts on its due time and catches up.
                t.startNs = t.untimed ? now : t.dueNs;
            } else {
                t.startNs = now;
                if (!t.untimed) {
                    m_transitionsStartedLate.fetch_add(1, std::memory_order_relaxed);
                    m_lastTransitionSlipNs.store(now - t.dueNs, std::memory_order_relaxed);
                    emit statsChanged();
                }
            }
        } else {
            if (t.waitingSinceNs < 0 || t.waitingSinceNs > now)
                t.waitingSinceNs = now;
            if (now - t.waitingSinceNs < kGiveUpAfterNs)
                return;
            t.gaveUp = true;
            t.startNs = now;
            m_transitionsStartedLate.fetch_add(1, std::memory_order_relaxed);
            m_lastTransitionSlipNs.store(now - t.dueNs, std::memory_order_relaxed);
            qCWarning(lcAvCadence).noquote().nospace()
                << "transition into \"" << source << "\" gave up waiting for its first frame";
            emit statsChanged();
        }
    }
    if (t.firstTickNs < 0)
        t.firstTickNs = now;
    if (previousTick >= 0)
        resumeAfterStall(t, source, previousTick, now);
    if (transitions::timeFraction(t.spec, t.startNs, now) >= 1.0)
        t.finished = true;
}

void CanvasRenderer::resumeAfterStall(RunningTransition &t, const QString &source, qint64 previousTick, qint64 now)
{
    const qint64 typicalGap = std::max<qint64>(qint64(m_timerIntervalMs) * 1'000'000, m_lastTickGapNs);
    if (transitions::isCut(t.spec))
        return;
    const qint64 gap = now - previousTick;
    if (gap < t.spec.durationNs || gap <= 4 * typicalGap)
        return;
    // Keep the progress of the previous tick plus one typical tick, so the
    // transition does not jump to its end.
    const qint64 start = now - std::max<qint64>(previousTick - t.startNs, 0) - typicalGap;
    if (start <= t.startNs)
        return;
    t.startNs = start;
    m_transitionsStalled.fetch_add(1, std::memory_order_relaxed);
    m_lastTransitionStallNs.store(gap, std::memory_order_relaxed);
    qCWarning(lcAvCadence).noquote().nospace() << "transition into \"" << source << "\" resumed after a "
                                               << gap / 1'000'000 << " ms render stall";
    emit statsChanged();
}

void CanvasRenderer::setReportObserver(ReportObserver observer)
{
    std::lock_guard lock(m_observerMutex);
    m_primaryObserver.switched = std::move(observer.switched);
    m_primaryObserver.released = std::move(observer.released);
}

void CanvasRenderer::setReportObserverForTest(ReportObserver observer)
{
    std::lock_guard lock(m_observerMutex);
    m_extraObservers.append(std::move(observer));
}

QList<CanvasRenderer::ReportObserver> CanvasRenderer::observers() const
{
    std::lock_guard lock(m_observerMutex);
    QList<ReportObserver> all;
    all.reserve(1 + m_extraObservers.size());
    all.append(m_primaryObserver);
    all.append(m_extraObservers);
    return all;
}

void CanvasRenderer::reportSwitched(const QString &key, const QString &content, qint64 timeNs)
{
    // Called on a copy, so a callback being replaced still completes.
    for (const ReportObserver &observer : observers()) {
        if (observer.switched)
            observer.switched(key, content, timeNs);
    }
}

void CanvasRenderer::reportReleased(const QString &content)
{
    for (const ReportObserver &observer : observers()) {
        if (observer.released)
            observer.released(content);
    }
}

bool CanvasRenderer::drawsAnyOf(const QSet<QString> &areaKeys) const
{
    for (const video::CanvasLayer &layer : m_retiredLayers) {
        if (areaKeys.contains(layer.areaKey))
            return true;
    }
    for (const AreaState &area : m_areas) {
        for (const video::CanvasLayer &layer : area.heldLayers) {
            if (areaKeys.contains(layer.areaKey))
                return true;
        }
        if (area.transition && !area.transition->finished) {
            for (const video::CanvasLayer &layer : area.transition->outgoingLayers) {
                if (areaKeys.contains(layer.areaKey))
                    return true;
            }
        }
    }
    return false;
}

void CanvasRenderer::reportAreaSwitches(qint64 now)
{
    for (auto it = m_areas.begin(); it != m_areas.end(); ++it) {
        AreaState &area = *it;
        if (area.reported || isKeyless(it.key()))
            continue;
        bool onScreen = false;
        if (area.currentSource.isEmpty())
            onScreen = true;
        else if (area.transition)
            onScreen = area.transition->finished && (!area.transition->gaveUp || layerHasPicture(area.currentSource));
        else
            onScreen = area.heldLayers.isEmpty() && layerHasPicture(area.currentSource);
        if (!onScreen)
            continue;
        area.reported = true;
        const bool drawnFrom =
            area.transition && !area.transition->gaveUp && area.transition->firstTickNs >= 0;
        reportSwitched(it.key(), area.currentSource, drawnFrom ? area.transition->firstTickNs : now);
    }

    for (auto it = m_areas.begin(); it != m_areas.end(); ++it) {
        AreaState &area = *it;
        if (area.reportAgainAtNs < 0 || area.reportAgainAtNs > now)
            continue;
        if (area.reported) {
            area.reportAgainAtNs = -1;
            reportSwitched(it.key(), area.currentSource, now);
        } else if (area.transition && !area.transition->gaveUp && area.transition->firstTickNs >= 0) {
            area.reported = true;
            reportSwitched(it.key(), area.currentSource, area.transition->firstTickNs);
            area.reportAgainAtNs = -1;
            reportSwitched(it.key(), area.currentSource, now);
        }
    }

    QStringList cleared;
    for (auto it = m_clearedAreas.begin(); it != m_clearedAreas.end();) {
        if (!drawsAnyOf(*it)) {
            cleared.append(it.key());
            it = m_clearedAreas.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString &key : std::as_const(cleared))
        reportSwitched(key, QString(), now);
}
