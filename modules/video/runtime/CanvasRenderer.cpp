#include "modules/video/runtime/CanvasRenderer.h"

#include "engine/clk/ClockService.h"
#include "engine/clk/OutputCadence.h"
#include "engine/videoengine/SourceFrameQueue.h"
#include "modules/core/threading/Owner.h"
#include "modules/video/runtime/RenderLogging.h"

#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QtQuick/QQuickWindow>

#include <algorithm>

namespace {

constexpr std::uint64_t kNsPerSecond = 1'000'000'000ULL;

clk::LockState lockStateOf(const clk::OutputCadence *cadence)
{
    return cadence ? cadence->state() : clk::LockState::Unlocked;
}

} // namespace

CanvasRenderer::CanvasRenderer(QQuickItem *parent)
    : QQuickItem(parent)
    , m_frameGuard(std::make_shared<FrameGuard>())
{
    setFlag(ItemHasContents, true);
    m_tickTimer = new QTimer(this);
    m_tickTimer->setInterval(kDefaultTimerIntervalMs);
    m_tickTimer->setTimerType(Qt::PreciseTimer);
    m_steadyClock.start();
    m_statsVisible = qEnvironmentVariableIsSet("HVX_CANVAS_STATS");
    connect(m_tickTimer, &QTimer::timeout, this, &CanvasRenderer::onTick);
    m_visibleConnection = connect(this, &QQuickItem::visibleChanged, this, &CanvasRenderer::updateTicking);
    m_windowTickingConnection = connect(this, &QQuickItem::windowChanged, this, &CanvasRenderer::updateTicking);
    m_windowRebindConnection =
        connect(this, &QQuickItem::windowChanged, this, &CanvasRenderer::rebindSceneGraphInvalidated);
    // An item made with a parent already in a window got its windowChanged
    // before these connections existed.
    if (QQuickWindow *win = window()) {
        rebindSceneGraphInvalidated(win);
        updateTicking();
    }
}

CanvasRenderer::~CanvasRenderer()
{
    disconnect(m_visibleConnection);
    disconnect(m_windowTickingConnection);
    disconnect(m_windowRebindConnection);
    disconnect(m_invalidatedConnection);
    retireFrameGuard();
    m_tickTimer->stop();
    releaseCachedMaterials();
}

void CanvasRenderer::releaseResources()
{
    retireFrameGuard();
    releaseCachedMaterials();
    QQuickItem::releaseResources();
}

void CanvasRenderer::retireFrameGuard()
{
    std::lock_guard lock(m_frameGuard->mutex);
    m_frameGuard->alive = false;
}

void CanvasRenderer::rebindSceneGraphInvalidated(QQuickWindow *window)
{
    disconnect(m_invalidatedConnection);
    // A root node left in the old scene graph must never call in again.
    retireFrameGuard();
    if (window)
        m_invalidatedConnection = connect(window, &QQuickWindow::sceneGraphInvalidated, this,
                                          &CanvasRenderer::onSceneGraphInvalidated, Qt::DirectConnection);
}

void CanvasRenderer::onTick()
{
    update();
}

void CanvasRenderer::flushStagedQueues()
{
    std::lock_guard lock(m_stagedMutex);
    for (const auto &queue : std::as_const(m_staged.queues)) {
        if (queue)
            queue->flush();
    }
}

void CanvasRenderer::updateTicking()
{
    const bool visible = isVisible();
    if (!visible)
        m_ticked = true;
    const bool inWindow = window() != nullptr;
    if (!m_externallyDriven && visible && inWindow) {
        m_tickTimer->start();
        return;
    }
    m_tickTimer->stop();
    if (m_externallyDriven && visible && inWindow)
        return;
    // Hidden or out of a window: no decoded frames left waiting.
    flushStagedQueues();
}

void CanvasRenderer::setExternallyDriven(bool driven)
{
    m_externallyDriven = driven;
    updateTicking();
}

bool CanvasRenderer::tickTimerActive() const
{
    return m_tickTimer->isActive();
}

void CanvasRenderer::applyOnRendererThread(const std::function<void()> &step)
{
    // A thread that does not run would never take the call up; the renderer
    // does not tick then, so the step may run here.
    QThread *own = thread();
    if (!own || !own->isRunning()) {
        step();
        return;
    }
    owner::call(this, [&step](CanvasRenderer &) { step(); });
}

void CanvasRenderer::setLayers(const QList<video::CanvasLayer> &layers)
{
    std::lock_guard lock(m_stagedMutex);
    m_staged.layers = layers;
}

void CanvasRenderer::setOverlayPictures(std::shared_ptr<render::OverlayPictures> pictures)
{
    std::lock_guard lock(m_stagedMutex);
    m_staged.overlayPictures = std::move(pictures);
}

void CanvasRenderer::setSourceQueue(const QString &source, std::shared_ptr<videoengine::SourceFrameQueue> queue)
{
    std::lock_guard lock(m_stagedMutex);
    if (!queue) {
        m_staged.queues.remove(source);
        m_staged.overflowBaselines.remove(source);
        return;
    }
    // Drops before staging belong to an earlier user of the queue.
    m_staged.overflowBaselines.insert(source, queue->overflowDropCount());
    m_staged.queues.insert(source, std::move(queue));
}

void CanvasRenderer::setCanvasSize(const QSize &size)
{
    std::lock_guard lock(m_stagedMutex);
    m_staged.canvasSize = size;
}

void CanvasRenderer::setClockService(const clk::ClockService *clock)
{
    applyOnRendererThread([this, clock] {
        std::lock_guard lock(m_clockMutex);
        m_clock = clock;
    });
}

void CanvasRenderer::setCadence(clk::OutputCadence *cadence)
{
    applyOnRendererThread([this, cadence] { applyCadence(cadence); });
}

void CanvasRenderer::applyCadence(clk::OutputCadence *cadence)
{
    const clk::LockState before = lockStateOf(m_cadence.load());
    {
        std::lock_guard lock(m_clockMutex);
        m_cadence.store(cadence);
    }
    const clk::LockState after = lockStateOf(cadence);
    if (before != after)
        qCInfo(lcAvCadence).noquote().nospace()
            << "CanvasRenderer: lock state " << clk::lockStateName(before) << " -> " << clk::lockStateName(after)
            << " cause " << (cadence ? "cadence attached" : "cadence detached") << " atNs "
            << m_steadyClock.nsecsElapsed();

    if (cadence) {
        const clk::Rational rate = cadence->rate();
        const bool usable = rate.num >= 1 && rate.den >= 1
                            && std::uint64_t(rate.num) <= std::uint64_t(rate.den) * kNsPerSecond;
        if (usable) {
            const std::uint64_t period = std::uint64_t(rate.den) * kNsPerSecond / std::uint64_t(rate.num);
            const int interval = int(std::max<std::uint64_t>(1, period / 1'000'000));
            m_tickTimer->setInterval(interval);
            m_timerIntervalMs = interval;
            m_tickPeriodNs = qint64(period);
        }
    }
    emit statsChanged();
}

void CanvasRenderer::setSurfaceMapping(const QList<MappingQuad> &quads, const QSize &rasterSize)
{
    applyOnRendererThread([this, &quads, &rasterSize] {
        {
            std::lock_guard lock(m_stagedMutex);
            if (m_staged.surfaceMapping == quads && m_staged.rasterSize == rasterSize)
                return;
            m_staged.surfaceMapping = quads;
            m_staged.rasterSize = rasterSize;
        }
        update();
    });
}

void CanvasRenderer::setPixelExact(bool on)
{
    applyOnRendererThread([this, on] {
        if (on == m_pixelExact)
            return;
        m_pixelExact = on;
        emit pixelExactChanged();
        update();
    });
}

QList<MappingQuad> CanvasRenderer::surfaceMapping() const
{
    std::lock_guard lock(m_stagedMutex);
    return m_staged.surfaceMapping;
}

QSize CanvasRenderer::rasterSize() const
{
    std::lock_guard lock(m_stagedMutex);
    return m_staged.rasterSize;
}

QList<video::CanvasLayer> CanvasRenderer::stagedLayers() const
{
    std::lock_guard lock(m_stagedMutex);
    return m_staged.layers;
}

std::shared_ptr<videoengine::SourceFrameQueue> CanvasRenderer::sourceQueue(const QString &source) const
{
    std::lock_guard lock(m_stagedMutex);
    return m_staged.queues.value(source);
}

qint64 CanvasRenderer::computeTickTime()
{
    std::lock_guard lock(m_clockMutex);
    if (clk::OutputCadence *cadence = m_cadence.load())
        return cadence->tick(m_steadyClock.nsecsElapsed()).presentNs;
    if (m_clock)
        return m_clock->mediaNowContinuousNs();
    return 0;
}

qint64 CanvasRenderer::currentDeadlineNs()
{
    return computeTickTime();
}

int CanvasRenderer::framesDroppedOverflow() const
{
    std::lock_guard lock(m_stagedMutex);
    qint32 sum = 0;
    for (auto it = m_staged.queues.cbegin(); it != m_staged.queues.cend(); ++it) {
        const qint32 drops = it.value()->overflowDropCount() - m_staged.overflowBaselines.value(it.key(), 0);
        sum += std::max<qint32>(0, drops);
    }
    return sum;
}

QString CanvasRenderer::overflowBySource() const
{
    std::lock_guard lock(m_stagedMutex);
    QStringList parts;
    for (auto it = m_staged.queues.cbegin(); it != m_staged.queues.cend(); ++it) {
        const qint32 drops = it.value()->overflowDropCount() - m_staged.overflowBaselines.value(it.key(), 0);
        if (drops > 0)
            parts.append(it.key() + QLatin1Char('=') + QString::number(drops));
    }
    parts.sort(Qt::CaseSensitive);
    return parts.join(QLatin1Char(' '));
}

QString CanvasRenderer::cadenceRate() const
{
    const clk::OutputCadence *cadence = m_cadence.load();
    if (!cadence)
        return QStringLiteral("—");
    const clk::Rational rate = cadence->rate();
    if (rate.num < 1 || rate.den < 1)
        return QStringLiteral("—");
    if (rate.den == 1)
        return QString::number(rate.num);
    return QString::number(double(rate.num) / double(rate.den), 'f', 2);
}

QString CanvasRenderer::cadenceRateSource() const
{
    const clk::OutputCadence *cadence = m_cadence.load();
    if (!cadence)
        return QStringLiteral("—");
    switch (cadence->discovery()) {
    case clk::RateDiscovery::FromDisplay: return QStringLiteral("Exact");
    case clk::RateDiscovery::Snapped: return QStringLiteral("Snapped");
    case clk::RateDiscovery::Defaulted: return QStringLiteral("Fallback");
    }
    return QStringLiteral("Unknown");
}

QString CanvasRenderer::lockState() const
{
    return QString::fromLatin1(clk::lockStateName(lockStateOf(m_cadence.load())));
}

int CanvasRenderer::tickCount() const
{
    const clk::OutputCadence *cadence = m_cadence.load();
    return cadence ? int(cadence->stats().ticks) : 0;
}

qint64 CanvasRenderer::tickJitterNs() const
{
    const clk::OutputCadence *cadence = m_cadence.load();
    return cadence ? cadence->stats().maxJitterNs : 0;
}

qint64 CanvasRenderer::latencyOffsetNs() const
{
    const clk::OutputCadence *cadence = m_cadence.load();
    return cadence ? cadence->leadNs() : 0;
}
