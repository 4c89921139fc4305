// The heartbeat, the sync offer with the GUI thread and the order of the
// steps inside one frame.
#include "modules/video/runtime/CompositorScene.h"

#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/GpuLoad.h"
#include "modules/video/runtime/RenderPump.h"
#include "platform/GpuFrameTimer.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QQuickRenderControl>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdlib>

namespace video::detail {

namespace {

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

qint64 CompositorScene::heartbeatPeriodNs(qint64 rendererPeriodNs, int presentationRate)
{
    qint64 period = rendererPeriodNs < 1 ? kDefaultPeriodNs : rendererPeriodNs;
    if (presentationRate >= 1) {
        const auto capped = static_cast<qint64>(1'000'000'000U / static_cast<std::uint32_t>(presentationRate));
        period = std::max(period, capped);
    }
    return period;
}

qint64 CompositorScene::nextGridPointNs(qint64 nowNs, qint64 anchorNs, qint64 periodNs)
{
    const qint64 diff = nowNs - anchorNs;
    if (diff > 2 * periodNs || diff < -2 * periodNs) {
        const qint64 phase = ((diff % periodNs) + periodNs) % periodNs;
        return nowNs + periodNs - phase;
    }
    return anchorNs + periodNs;
}

int CompositorScene::heartbeatDelayMs(qint64 nextNs, qint64 nowNs)
{
    const qint64 delay = (nextNs - nowNs + 500'000) / 1'000'000;
    return delay < 0 ? 0 : static_cast<int>(delay);
}

int CompositorScene::syncOfferDelayMs(qint64 nextDueNs, qint64 nowNs)
{
    const qint64 d = nextDueNs - nowNs - kSyncLeadNs;
    if (d < -999'999)
        return 0;
    const qint64 ms = d / 1'000'000;
    return ms >= kMaxSyncDelayMs ? kMaxSyncDelayMs : static_cast<int>(ms);
}

void CompositorScene::startHeartbeat()
{
    m_heartbeatTimer = new QTimer;
    m_heartbeatTimer->setTimerType(Qt::PreciseTimer);
    m_heartbeatTimer->setSingleShot(true);
    connect(m_heartbeatTimer, &QTimer::timeout, m_pump, [this] { heartbeatTick(); });
    m_gpuTimer = GpuFrameTimer::create();
    m_heartbeatTimer->start(0);
}

void CompositorScene::heartbeatTick()
{
    if (m_shutDown.load(std::memory_order_acquire))
        return;
    const qint64 period = heartbeatPeriodNs(m_renderer ? m_renderer->tickPeriodNs() : 0,
                                            m_presentationRate.load(std::memory_order_relaxed));
    const qint64 now = m_clock.nsecsElapsed();
    if (period != m_periodNs) {
        m_periodNs = period;
        m_nextTickNs = now;
    }
    const qint64 next = nextGridPointNs(now, m_nextTickNs, period);
    m_nextTickNs = next;
    m_nextDueNs.store(next, std::memory_order_relaxed);
    m_heartbeatTicks.fetch_add(1);

    quint64 generation = 0;
    bool synced = false;
    {
        QMutexLocker lock(&m_syncMutex);
        synced = m_syncRequested > m_syncCompleted;
        generation = synced ? m_syncRequested : 0;
    }
    renderFrame(synced, generation);
    raiseSyncCompleted(generation);

    if (m_heartbeatTimer)
        m_heartbeatTimer->start(heartbeatDelayMs(next, m_clock.nsecsElapsed()));
}

void CompositorScene::raiseSyncCompleted(quint64 generation)
{
    QMutexLocker lock(&m_syncMutex);
    if (m_syncCompleted < generation)
        m_syncCompleted = generation;
    m_syncCondition.wakeAll();
}

void CompositorScene::completeSync(quint64 generation)
{
    raiseSyncCompleted(generation);
}

void CompositorScene::scheduleSyncOffer()
{
    if (m_shutDown.load(std::memory_order_acquire) || !isValid() || m_syncArmed || !m_syncTimer)
        return;
    m_syncArmed = true;
    m_syncTimer->start(syncOfferDelayMs(m_nextDueNs.load(std::memory_order_relaxed), m_clock.nsecsElapsed()));
}

void CompositorScene::offerSync()
{
    m_syncArmed = false;
    if (m_shutDown.load(std::memory_order_acquire) || !m_renderControl)
        return;
    m_renderControl->polishItems();
    QMutexLocker lock(&m_syncMutex);
    const quint64 generation = ++m_syncRequested;
    while (m_syncCompleted < generation)
        m_syncCondition.wait(&m_syncMutex);
}

void CompositorScene::preWarmFrame()
{
    m_renderControl->polishItems();
    QMutexLocker lock(&m_syncMutex);
    const quint64 generation = ++m_syncRequested;
    QMetaObject::invokeMethod(m_pump, [this, generation] { preWarmOnRenderThread(generation); },
                              Qt::QueuedConnection);
    while (m_syncCompleted < generation)
        m_syncCondition.wait(&m_syncMutex);
}

void CompositorScene::preWarmOnRenderThread(quint64 generation)
{
    if (m_renderer)
        m_renderer->beginTick();
    m_renderControl->beginFrame();
    m_renderControl->sync();
    m_renderControl->render();
    if (m_renderer)
        m_renderer->finishTick();
    m_renderControl->endFrame();
    raiseSyncCompleted(generation);
}

void CompositorScene::renderFrame(bool synced, quint64 generation)
{
    if (m_shutDown.load(std::memory_order_acquire) || !m_renderControl)
        return;
    if (latchDeviceLoss())
        return;
    applyPendingRingDepth();
    if (m_targetSlots.empty())
        return;
    {
        QMutexLocker lock(&m_frameCountMutex);
        ++m_framesStarted;
    }
    QElapsedTimer cost;
    cost.start();
    const qint64 frameNs =
        m_renderer ? m_renderer->beginTick() : QDateTime::currentMSecsSinceEpoch() * 1'000'000;
    enterNextSlot();

    qint64 steadyNs = steadyNowNs();
    if (m_targetSlots[static_cast<std::size_t>(m_currentSlot)].texture)
        syncTaps(steadyNs);
    syncSurfaceTaps(steadyNs);

    // GPU time is measured around the whole frame: the render control's
    // command buffer offers no completed timings on this platform.
    if (m_gpuTimer)
        m_gpuTimer->frameBegin();
    m_renderControl->beginFrame();
    if (synced) {
        m_renderControl->sync();
        raiseSyncCompleted(generation);
        m_syncedFrames.fetch_add(1);
    } else {
        m_renderOnlyFrames.fetch_add(1);
    }
    m_renderControl->render();
    if (m_renderer)
        m_renderer->finishTick();
    if (const int stall = m_debugStallMs.exchange(0); stall > 0)
        QThread::msleep(static_cast<unsigned long>(stall));
    steadyNs = steadyNowNs();
    kickDueTaps(frameNs, steadyNs);
    beginSurfaceFill(frameNs, steadyNs);
    reportGpuTime();
    m_renderControl->endFrame();
    if (m_gpuTimer)
        m_gpuTimer->frameEnd();
    finishSurfaceFill();
    publishTexture(frameNs);

    m_lastFrameCostNs.store(cost.nsecsElapsed(), std::memory_order_relaxed);
    QMutexLocker lock(&m_frameCountMutex);
    ++m_framesCompleted;
}

void CompositorScene::reportGpuTime()
{
    if (!m_gpuTimer)
        return;
    video::GpuLoad::meter().report(m_gpuLoadSource, m_gpuTimer->takeCompletedSeconds(), video::GpuLoad::nowNs());
}

} // namespace video::detail
