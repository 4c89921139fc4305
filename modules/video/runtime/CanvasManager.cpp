#include "modules/video/runtime/CanvasManager.h"

#include "engine/clk/AudioPosition.h"
#include "engine/clk/OutputCadence.h"
#include "engine/ctl/OutputId.h"
#include "engine/screens/CanvasMonitor.h"
#include "engine/video/VideoEngine.h"
#include "modules/core/threading/Owner.h"
#include "modules/outputs/models/SurfaceSection.h"
#include "modules/video/config/CanvasConfigManager.h"
#include "modules/video/models/CanvasData.h"
#include "modules/video/models/CommissioningPatterns.h"
#include "modules/video/models/MappingValidation.h"
#include "modules/video/render/CanvasSwitchboard.h"
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasContent.h"
#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/CanvasWindow.h"
#include "modules/video/runtime/ProgramTextureView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutexLocker>
#include <QRectF>
#include <QTimer>

#include <limits>

CanvasManager::CanvasManager(CanvasConfigManager *config, engine::VideoEngine *engine,
                             engine::CanvasMonitor *monitor, const OutputSource *outputs, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_engine(engine)
    , m_monitor(monitor)
    , m_outputs(outputs)
{
    construct(true);
}

CanvasManager::CanvasManager(CanvasConfigManager *config, QObject *parent)
    : QObject(parent)
    , m_config(config)
{
    construct(false);
}

void CanvasManager::construct(bool full)
{
    connect(&m_productions, &ProgramProductions::streamRateChanged, this,
            &CanvasManager::onProductionStreamRateChanged);
    if (m_config) {
        connect(m_config, &CanvasConfigManager::canvasAdded, this, &CanvasManager::onCanvasAdded);
        connect(m_config, &CanvasConfigManager::canvasRemoved, this, &CanvasManager::onCanvasRemoved);
        connect(m_config, &CanvasConfigManager::venueReloaded, this, &CanvasManager::applyPresentation);
    }
    if (full && m_monitor)
        connect(m_monitor, &engine::CanvasMonitor::screensChanged, this, &CanvasManager::onScreensChanged);

    m_content = new CanvasContent(m_engine, clockService(), this);
    connect(m_content, &CanvasContent::contentPublished, this, &CanvasManager::contentChanged);
    if (!m_config)
        return;
    const QList<CanvasData *> canvases = m_config->canvases();
    for (CanvasData *canvas : canvases)
        trackContent(canvas);
    if (!full)
        return;

    m_loadedIds.clear();
    for (CanvasData *canvas : canvases) {
        attachCanvas(canvas);
        m_loadedIds.append(canvas->canvasId());
    }
    for (const QString &id : std::as_const(m_loadedIds)) {
        if (CanvasData *canvas = m_config->canvasById(id))
            connectEngineSignals(canvas);
    }
    QTimer::singleShot(0, this, &CanvasManager::applyPresentation);
}

CanvasManager::~CanvasManager()
{
    // Nothing below may talk to the switchboard any more.
    m_switchboard = nullptr;
    disconnect(m_lanesConnection);
    // Previews still attached show compositors that go below: their views
    // go first, so no item of the user interface keeps one.
    const QList<QString> previewKeys = m_previews.keys();
    for (const QString &key : previewKeys) {
        const QString canvasId = canvasOfPreviewKey(key);
        detachPreview(canvasId, key.mid(canvasId.size() + 1));
    }
    flushAllPendingPreviewReleases();
    const QSet<QString> attached = m_attachedCanvases;
    for (const QString &id : attached)
        detachCanvas(id);
    const QList<CanvasWindow *> windows = findChildren<CanvasWindow *>(QString(), Qt::FindDirectChildrenOnly);
    for (CanvasWindow *window : windows) {
        disconnect(window, nullptr, this, nullptr);
        delete window;
    }
    for (const auto &[pair, compositor] : m_compositors)
        detachCadence(compositor->canvasRendererItem());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The compositors still open go with the members below: the content
    // model, which outlives the manager, must hold none of their renderers.
    for (auto it = m_contentRenderers.cbegin(); it != m_contentRenderers.cend(); ++it) {
        if (!it.value().isEmpty()) {
            owner::call(m_content,
                        [id = it.key()](CanvasContent &content) { content.setRenderers(id, {}, {}); });
        }
    }
}

CanvasContent *CanvasManager::releaseContent()
{
    if (m_content)
        m_content->setParent(nullptr);
    return m_content;
}

const clk::ClockService *CanvasManager::clockService() const
{
    return m_engine ? m_engine->clockService() : nullptr;
}

CanvasData *CanvasManager::canvasById(const QString &canvasId) const
{
    return m_config ? m_config->canvasById(canvasId) : nullptr;
}

void CanvasManager::trackContent(CanvasData *canvas)
{
    pushContentSnapshot(canvas);
    const auto push = [this, canvas] { pushContentSnapshot(canvas); };
    connect(canvas, &CanvasData::geometryChanged, this, push);
    connect(canvas, &CanvasData::resolutionChanged, this, push);
    connect(canvas, &CanvasData::mappingChanged, this, push);
    connect(canvas, &CanvasData::parameterisationChanged, this, push);
    connect(canvas, &CanvasData::enabledChanged, this, push);
    connect(canvas, &CanvasData::configChanged, this, push);
}

void CanvasManager::connectEngineSignals(CanvasData *canvas)
{
    const QString id = canvas->canvasId();
    connect(canvas, &CanvasData::showChanged, this, [this, canvas, id] {
        applyPresentation();
        emit canvasShownChanged(id, canvas->show());
    });
    connect(canvas, &CanvasData::enabledChanged, this, [this, canvas, id] {
        if (canvas->enabled())
            resumeCanvas(id);
        else
            suspendCanvas(id);
    });
    connect(canvas, &CanvasData::alwaysOnTopChanged, this, [this, canvas, id] {
        const bool onTop = canvas->alwaysOnTop();
        for (const WindowKey &key : windowKeysOf(id)) {
            if (CanvasWindow *window = m_windows.value(key))
                window->setAlwaysOnTop(onTop);
        }
        emit canvasAlwaysOnTopChanged(id, onTop);
    });
    connect(canvas, &CanvasData::legsChanged, this, [this] {
        // A venue reload re-applies once it is done.
        if (!m_config->saveSuspended())
            applyPresentation();
    });
    connect(canvas, &CanvasData::geometryChanged, this, [this, canvas, id] {
        publishTopology(canvas);
        emit canvasGeometryChanged(id);
    });
    connect(canvas, &CanvasData::resolutionChanged, this, [this, canvas] { onCanvasResolutionChanged(canvas); });
    connect(canvas, &CanvasData::nameChanged, this, [this, canvas] { refreshFloatingWindowTitle(canvas); });
    connect(canvas, &CanvasData::mappingChanged, this, [this, canvas, id] {
        onCanvasResolutionChanged(canvas);
        emit commissioningPatternChanged(id);
    });
    connect(canvas, &CanvasData::parameterisationChanged, this, [this, canvas, id] {
        detachCanvas(id);
        attachCanvas(canvas);
        applyPresentation();
        applyCanvasKind(id);
        publishTopology(canvas);
        emit canvasGeometryChanged(id);
    });
}

void CanvasManager::onCanvasAdded(CanvasData *data)
{
    if (!data)
        return;
    trackContent(data);
    attachCanvas(data);
    connectEngineSignals(data);
    applyPresentation();
}

void CanvasManager::onCanvasRemoved(const QString &canvasId)
{
    detachCanvas(canvasId);
    // A removed canvas has nothing left to preview; its production closes
    // once the previews' windows have let go of it.
    detachAllPreviews(canvasId);
    owner::post(m_content, [canvasId](CanvasContent &content) { content.forgetCanvas(canvasId); });
    m_suspendedTaps.remove(canvasId);
}

void CanvasManager::onScreensChanged()
{
    applyPresentation();
    emit availableScreensChanged();
}

void CanvasManager::attachCanvas(const CanvasData *canvas)
{
    if (!m_engine || !canvas || !canvas->enabled())
        return;
    owner::post(m_content,
                [config = canvas->toEngineConfig()](CanvasContent &content) { content.attachCanvas(config); });
    m_attachedCanvases.insert(canvas->canvasId());
}

void CanvasManager::detachCanvas(const QString &canvasId)
{
    detachAllWindows(canvasId);
    owner::post(m_content, [canvasId](CanvasContent &content) { content.detachCanvas(canvasId); });
    m_attachedCanvases.remove(canvasId);
    for (const WindowKey &key : windowKeysOf(canvasId))
        m_current.remove(key);
    m_canvasPatterns.remove(canvasId);
    m_sourceTimings.remove(canvasId);
    for (auto it = m_displayRenderers.begin(); it != m_displayRenderers.end();) {
        if (it.key().first != canvasId) {
            ++it;
            continue;
        }
        detachCadence(it.value());
        it = m_displayRenderers.erase(it);
    }
    syncContentRenderers(canvasId);
    const QSet<QPair<QString, CanvasRenderer *>> attached = m_switchboardRenderers;
    for (const auto &pair : attached) {
        if (pair.first == canvasId)
            dropDisplayReports(canvasId, pair.second);
    }
}

void CanvasManager::suspendCanvas(const QString &canvasId)
{
    detachCanvas(canvasId);
    detachAllPreviews(canvasId);
    parkProgramTaps(canvasId);
}

void CanvasManager::resumeCanvas(const QString &canvasId)
{
    attachCanvas(canvasById(canvasId));
    applyPresentation();
    reattachProgramTaps(canvasId);
}

void CanvasManager::onCanvasResolutionChanged(CanvasData *canvas)
{
    if (!canvas || !canvas->enabled())
        return;
    const QString id = canvas->canvasId();
    const QSize strip = canvas->surfaceRaster();
    const QSize size = strip.width() > 0 && strip.height() > 0 ? strip : canvas->resolution();
    owner::post(m_content,
                [id, size](CanvasContent &content) { content.setCanvasResolution(id, size); });
    const QSize raster = canvas->outputRasterSize();
    for (const WindowKey &key : windowKeysOf(id)) {
        if (CanvasWindow *window = m_windows.value(key)) {
            window->setContentAspectLock(raster.width(), raster.height());
            window->setContentSize(raster);
        }
    }
    refreshFloatingWindowTitle(canvas);
    for (QQuickItem *preview : previewsOf(id))
        static_cast<ProgramTextureView *>(preview)->setContentSize(raster);
    for (CanvasCompositor *compositor : compositorsOf(id))
        compositor->setCanvasSize(raster);
    refreshCanvasLayers(id);
}

void CanvasManager::applyCanvasKind(const QString &canvasId)
{
    const CanvasData *canvas = canvasById(canvasId);
    if (!canvas)
        return;
    for (CanvasCompositor *compositor : compositorsOf(canvasId))
        compositor->setSceneProperty(QStringLiteral("canvasKind"), canvas->parameterisation());
}

void CanvasManager::publishTopology(const CanvasData *canvas)
{
    OutputTopology topology;
    const SurfaceGeometry geometry = canvas->geometry();
    for (int i = 0; i < geometry.sections.size(); ++i) {
        if (!geometry.sectionRectPx(i).isNull())
            topology.sections.append(geometry.sections.at(i).id);
    }
    topology.transition = canvas->transition();
    QMutexLocker lock(&m_topologyMutex);
    m_topologies.insert(canvas->canvasId(), topology);
}

void CanvasManager::pushContentSnapshot(const CanvasData *canvas)
{
    publishTopology(canvas);
    const SurfaceGeometry full = canvas->fullGeometry();
    QRectF run(0, 0, 0, 0);
    if (!full.sections.isEmpty() && isUnassignedRun(full.sections.constLast())) {
        const QRect px = full.sectionRectPx(int(full.sections.size()) - 1);
        run = QRectF(px.left(), px.top(), px.right() - px.left() + 1, px.bottom() - px.top() + 1);
    }
    const QSize strip = canvas->surfaceRaster();
    const QSize size = strip.width() > 0 && strip.height() > 0 ? strip : canvas->resolution();
    owner::post(m_content, [id = canvas->canvasId(), geometry = canvas->geometry(), size, run,
                                   enabled = canvas->enabled()](CanvasContent &content) {
        content.setGeometry(id, geometry);
        content.setCompositingSize(id, size);
        content.setUnassignedRun(id, run);
        content.setCanvasEnabled(id, enabled);
    });
}

void CanvasManager::refreshCanvasLayers(const QString &canvasId)
{
    const CanvasData *canvas = canvasById(canvasId);
    if (!canvas)
        return;
    pushContentSnapshot(canvas);
    syncContentRenderers(canvasId);
    owner::post(m_content, [canvasId](CanvasContent &content) { content.refreshCanvasLayers(canvasId); });
    const QSize strip = canvas->surfaceRaster();
    const QSize size = strip.width() > 0 && strip.height() > 0 ? strip : canvas->resolution();
    const QList<MappingQuad> quads = canvas->outputQuads();
    const QSize raster = canvas->outputRasterSize();
    for (const OutputProduction &production : outputProductionsFor(canvasId)) {
        production.second->setCanvasSize(size);
        production.second->setSurfaceMapping(quads, raster);
    }
}

void CanvasManager::setOverlayLanes(const QHash<QString, QList<QString>> &lanes)
{
    owner::post(m_content, [lanes](CanvasContent &content) { content.setOverlayLanes(lanes); });
}

QVariantMap CanvasManager::commissioningSceneProperties(const QString &canvasId) const
{
    const CanvasData *canvas = canvasById(canvasId);
    const QSize raster = canvas ? canvas->outputRasterSize() : QSize(-1, -1);
    return QVariantMap{{QStringLiteral("rasterWidth"), raster.width()},
                       {QStringLiteral("rasterHeight"), raster.height()},
                       {QStringLiteral("patternCells"), commissioningPatternCells(canvasId)}};
}

void CanvasManager::setCommissioningPattern(const QString &canvasId, const QString &patternId)
{
    const QString pattern = isCommissioningPattern(patternId) ? patternId : QString();
    if (m_canvasPatterns.value(canvasId) == pattern)
        return;
    if (pattern.isEmpty())
        m_canvasPatterns.remove(canvasId);
    else
        m_canvasPatterns.insert(canvasId, pattern);
    emit commissioningPatternChanged(canvasId);
}

QVariantList CanvasManager::commissioningPatterns() const
{
    QVariantList list;
    for (const CommissioningPattern &pattern : ::commissioningPatterns())
        list << QVariantMap{{QStringLiteral("id"), pattern.id}, {QStringLiteral("label"), pattern.title}};
    return list;
}

QVariantList CanvasManager::commissioningPatternCells(const QString &canvasId) const
{
    QVariantList cells;
    const CanvasData *canvas = canvasById(canvasId);
    if (!canvas || m_canvasPatterns.value(canvasId) != QLatin1String("mappingCheck"))
        return cells;
    for (const MappingCheckCell &cell : mappingCheckCells(canvas->fullGeometry(), canvas->mapping())) {
        cells << QVariantMap{{QStringLiteral("x"), cell.rect.left()},
                             {QStringLiteral("y"), cell.rect.top()},
                             {QStringLiteral("w"), cell.rect.right() - cell.rect.left() + 1},
                             {QStringLiteral("h"), cell.rect.bottom() - cell.rect.top() + 1},
                             {QStringLiteral("ordinal"), cell.ordinal},
                             {QStringLiteral("band"), cell.band}};
    }
    return cells;
}

bool CanvasManager::canvasCanBeLed(const QString &canvasId) const
{
    return canvasSourceTiming(canvasId) == clk::SourceTiming::Default;
}

SurfaceGeometry CanvasManager::surfaceGeometry(const QString &canvasId) const
{
    const CanvasData *canvas = canvasById(canvasId);
    return canvas ? canvas->geometry() : SurfaceGeometry{};
}

QList<QString> CanvasManager::addressableSections(const QString &canvasId) const
{
    QMutexLocker lock(&m_topologyMutex);
    return m_topologies.value(canvasId).sections;
}

transitions::TransitionSpec CanvasManager::publishedTransition(const ctl::OutputId &output) const
{
    const QString canvasId = QString::fromStdString(output.canvasId());
    QMutexLocker lock(&m_topologyMutex);
    const auto it = m_topologies.constFind(canvasId);
    return it == m_topologies.cend() ? transitions::TransitionSpec{} : it->transition;
}

transitions::TransitionSpec CanvasManager::defaultTransition(const ctl::OutputId &output) const
{
    const CanvasData *canvas = canvasById(QString::fromStdString(output.canvasId()));
    return canvas ? canvas->transition() : transitions::TransitionSpec{};
}

int CanvasManager::addressRank(const QString &canvasId, const QString &screenId) const
{
    const int index = int(screenIdsFor(canvasById(canvasId), m_outputs).indexOf(screenId));
    return index < 0 ? std::numeric_limits<int>::max() : index;
}

void CanvasManager::setSwitchboard(render::CanvasSwitchboard *switchboard)
{
    if (switchboard == m_switchboard.data())
        return;
    QList<QPair<QString, CanvasRenderer *>> pairs(m_switchboardRenderers.cbegin(), m_switchboardRenderers.cend());
    for (const auto &[pair, compositor] : m_compositors) {
        if (CanvasRenderer *renderer = compositor->canvasRendererItem())
            pairs.append({pair.first, renderer});
    }
    for (const auto &pair : std::as_const(pairs))
        detachFromSwitchboard(pair.first, pair.second);
    disconnect(m_lanesConnection);
    m_lanesConnection = {};
    m_switchboard = switchboard;
    if (switchboard && m_content) {
        m_lanesConnection = connect(m_content, &CanvasContent::overlayLanesChanged, switchboard,
                                    &render::CanvasSwitchboard::refreshLanes);
    }
    for (const auto &pair : std::as_const(pairs))
        attachToSwitchboard(pair.first, pair.second);
}

void CanvasManager::setOverlayPictures(std::shared_ptr<render::OverlayPictures> pictures)
{
    m_overlayPictures = std::move(pictures);
    for (const auto &[pair, compositor] : m_compositors) {
        if (CanvasRenderer *renderer = compositor->canvasRendererItem())
            renderer->setOverlayPictures(m_overlayPictures);
    }
    for (const auto &pair : std::as_const(m_switchboardRenderers))
        pair.second->setOverlayPictures(m_overlayPictures);
}

void CanvasManager::setCanvasShown(const QString &canvasId, bool visible)
{
    if (CanvasData *canvas = canvasById(canvasId))
        canvas->setShow(visible);
}

bool CanvasManager::isCanvasShown(const QString &canvasId) const
{
    const CanvasData *canvas = canvasById(canvasId);
    return canvas && canvas->show();
}

void CanvasManager::setCanvasAlwaysOnTop(const QString &canvasId, bool alwaysOnTop)
{
    if (CanvasData *canvas = canvasById(canvasId))
        canvas->setAlwaysOnTop(alwaysOnTop);
}

bool CanvasManager::isCanvasAlwaysOnTop(const QString &canvasId) const
{
    const CanvasData *canvas = canvasById(canvasId);
    return canvas && canvas->alwaysOnTop();
}

void CanvasManager::setCanvasEnabled(const QString &canvasId, bool enabled)
{
    if (CanvasData *canvas = canvasById(canvasId))
        canvas->setEnabled(enabled);
}

bool CanvasManager::isCanvasEnabled(const QString &canvasId) const
{
    const CanvasData *canvas = canvasById(canvasId);
    return !canvas || canvas->enabled();
}

bool CanvasManager::canvasHasContent(const QString &canvasId) const
{
    return m_content && m_content->canvasHasContent(canvasId);
}
