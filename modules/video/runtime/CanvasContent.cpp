#include "modules/video/runtime/CanvasContent.h"

#include "engine/video/VideoEngine.h"
#include "engine/videoengine/FanoutSink.h"
#include "modules/outputs/models/ProductionKey.h"

#include <QMetaType>
#include <QTimer>

CanvasContent::CanvasContent(engine::VideoEngine *engine, const clk::ClockService *clock, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_clock(clock)
{
    // Spans cross to the show cores by queued calls.
    qRegisterMetaType<timeline::PresentedSpan>("timeline::PresentedSpan");
    qRegisterMetaType<timeline::SpanEnd>("timeline::SpanEnd");
    if (!m_engine)
        return;
    // The engine may outlive this object and keeps the callbacks: once it
    // is gone they do nothing.
    const std::weak_ptr<const bool> alive = m_alive;
    m_engine->setCanvasContentSink(
        [this, alive](const QString &canvasId, const QString &sourceId, videoengine::SourceFit fit,
                      const std::shared_ptr<videoengine::FanoutSink> &sink, double scrollSpeed) {
            if (!alive.expired())
                onCanvasContentSinkAdded(canvasId, sourceId, fit, sink, scrollSpeed);
        },
        [this, alive](const QString &canvasId, const QString &sourceId) {
            if (!alive.expired())
                onCanvasContentSinkRemoved(canvasId, sourceId);
        });
    m_pollTimer = new QTimer(this);
    m_pollTimer->setTimerType(Qt::PreciseTimer);
    m_pollTimer->setInterval(kPollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &CanvasContent::pollTick);
    m_pollTimer->start();
}

CanvasContent::~CanvasContent() = default;

QString CanvasContent::normalizedGroup(const QString &group)
{
    return productionGroup(group);
}

bool CanvasContent::isOverlayContent(const QString &sourceId)
{
    return sourceId.startsWith(QLatin1String("ov:"));
}

QString CanvasContent::idTail(const ctl::OutputId &output)
{
    const QString id = QString::fromStdString(output.id);
    const qsizetype hash = id.lastIndexOf(QLatin1Char('#'));
    return hash < 0 ? QString() : id.mid(hash + 1);
}

// --- registration -------------------------------------------------------------

void CanvasContent::attachCanvas(const engine::CanvasConfig &config)
{
    if (m_engine)
        m_engine->addCanvas(config);
}

void CanvasContent::setCanvasResolution(const QString &canvasId, const QSize &size)
{
    if (m_engine)
        m_engine->setCanvasResolution(canvasId, size);
}

void CanvasContent::detachCanvas(const QString &canvasId)
{
    if (m_engine)
        m_engine->removeCanvas(canvasId);
    const QList<QString> sources = m_contentPairs.value(canvasId).keys();
    for (const QString &sourceId : sources)
        closeAndReportSpans(canvasId, sourceId, timeline::SpanEnd::Stopped);
    m_contentPairs.remove(canvasId);
    m_canvasContent.remove(canvasId);
    m_sectionContent.remove(canvasId);
    m_requestedContent.remove(canvasId);
    m_canvasTransitions.remove(canvasId);
    m_sectionTransitions.remove(canvasId);
    publishContent(canvasId);
}

void CanvasContent::forgetCanvas(const QString &canvasId)
{
    m_geometries.remove(canvasId);
    m_compositingSizes.remove(canvasId);
    m_unassignedRuns.remove(canvasId);
    m_disabledCanvases.remove(canvasId);
    m_renderers.remove(canvasId);
}

// --- the content snapshot -----------------------------------------------------

void CanvasContent::setGeometry(const QString &canvasId, const SurfaceGeometry &geometry)
{
    const QSize before = compositingSizeOf(canvasId);
    m_geometries.insert(canvasId, geometry);
    if (m_overlayLanes.contains(canvasId) && compositingSizeOf(canvasId) != before)
        emit overlayLanesChanged(canvasId);
}

void CanvasContent::setCompositingSize(const QString &canvasId, const QSize &size)
{
    const QSize before = compositingSizeOf(canvasId);
    m_compositingSizes.insert(canvasId, size);
    if (m_overlayLanes.contains(canvasId) && compositingSizeOf(canvasId) != before)
        emit overlayLanesChanged(canvasId);
}

void CanvasContent::setUnassignedRun(const QString &canvasId, const QRectF &rect)
{
    if (rect.width() == 0.0 && rect.height() == 0.0)
        m_unassignedRuns.remove(canvasId);
    else
        m_unassignedRuns.insert(canvasId, rect);
}

void CanvasContent::setCanvasEnabled(const QString &canvasId, bool enabled)
{
    if (enabled)
        m_disabledCanvases.remove(canvasId);
    else
        m_disabledCanvases.insert(canvasId);
}

// --- queries ------------------------------------------------------------------

std::optional<QRectF> CanvasContent::unassignedRunOf(const QString &canvasId) const
{
    const auto run = m_unassignedRuns.constFind(canvasId);
    return run == m_unassignedRuns.cend() ? std::nullopt : std::optional<QRectF>(run.value());
}

QSize CanvasContent::compositingSizeOf(const QString &canvasId) const
{
    const auto size = m_compositingSizes.constFind(canvasId);
    if (size != m_compositingSizes.cend())
        return size.value();
    const auto geometry = m_geometries.constFind(canvasId);
    return geometry == m_geometries.cend() ? QSize() : geometry.value().resolution();
}

SurfaceGeometry CanvasContent::geometryOf(const QString &canvasId) const
{
    return m_geometries.value(canvasId);
}

bool CanvasContent::isCanvasEnabled(const QString &canvasId) const
{
    return !m_disabledCanvases.contains(canvasId);
}

bool CanvasContent::canvasHasContent(const QString &canvasId) const
{
    std::lock_guard lock(m_contentMutex);
    return m_contentCanvases.contains(canvasId);
}

void CanvasContent::publishContent(const QString &canvasId)
{
    const QString idle = engine::VideoEngine::idleContentSourceId(canvasId);
    const auto shows = [&idle](const QString &source) { return !source.isEmpty() && source != idle; };
    bool hasContent = shows(m_canvasContent.value(canvasId));
    const QHash<QString, QString> sections = m_sectionContent.value(canvasId);
    for (auto it = sections.cbegin(); !hasContent && it != sections.cend(); ++it)
        hasContent = shows(it.value());
    {
        std::lock_guard lock(m_contentMutex);
        if (hasContent)
            m_contentCanvases.insert(canvasId);
        else
            m_contentCanvases.remove(canvasId);
    }
    emit contentPublished(canvasId);
}

// --- overlay lanes ------------------------------------------------------------

void CanvasContent::setOverlayLanes(const QHash<QString, QList<QString>> &lanes)
{
    QHash<QString, QList<QString>> kept;
    for (auto it = lanes.cbegin(); it != lanes.cend(); ++it) {
        if (!it.value().isEmpty())
            kept.insert(it.key(), it.value());
    }
    const QHash<QString, QList<QString>> old = std::exchange(m_overlayLanes, kept);
    QSet<QString> canvases;
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        canvases.insert(it.key());
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        canvases.insert(it.key());
    for (const QString &canvasId : std::as_const(canvases)) {
        if (old.value(canvasId) != kept.value(canvasId))
            emit overlayLanesChanged(canvasId);
    }
}

void CanvasContent::lanesResized(const QString &canvasId, const QSize &size)
{
    if (m_overlayLanes.contains(canvasId) && size != compositingSizeOf(canvasId))
        emit overlayLanesChanged(canvasId);
}

std::optional<render::CanvasSwitchboard::LaneLayout> CanvasContent::overlayLaneLayout(const ctl::OutputId &output) const
{
    if (output.kind != ctl::OutputId::Layer)
        return std::nullopt;
    const QString canvasId = QString::fromStdString(output.canvasId());
    const qsizetype index = m_overlayLanes.value(canvasId).indexOf(idTail(output));
    const QSize size = compositingSizeOf(canvasId);
    if (index < 0 || size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    return render::CanvasSwitchboard::LaneLayout{QRectF(0, 0, size.width(), size.height()), int(index)};
}

QSize CanvasContent::overlayAreaSize(const ctl::OutputId &output) const
{
    const QString canvasId = QString::fromStdString(output.canvasId());
    switch (output.kind) {
    case ctl::OutputId::Canvas:
    case ctl::OutputId::Layer:
        return compositingSizeOf(canvasId);
    case ctl::OutputId::Zone: {
        const QString sectionId = idTail(output);
        const SurfaceGeometry geometry = m_geometries.value(canvasId);
        for (int i = 0; i < geometry.sections.size(); ++i) {
            if (geometry.sections.at(i).id == sectionId)
                return geometry.sectionRectPx(i).size();
        }
        return QSize(-1, -1);
    }
    default:
        return QSize(-1, -1);
    }
}
