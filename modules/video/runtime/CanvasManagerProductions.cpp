#include "modules/video/runtime/CanvasManager.h"

#include "modules/core/threading/Owner.h"
#include "modules/outputs/models/ProductionKey.h"
#include "modules/video/config/CanvasConfigManager.h"
#include "modules/video/models/CanvasData.h"
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasContent.h"
#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/CanvasWindow.h"
#include "modules/video/runtime/GraphicsFailureReport.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcCompositor, "hvx.av.compositor")

// The application's overlay document, made in the compositor's own engine:
// that engine resolves the application's modules the way the main one does.
QQmlComponent *canvasOverlaysComponent(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    return new QQmlComponent(&engine, QUrl(QStringLiteral("qrc:/App/Video/CanvasOverlays.qml")));
}

} // namespace

CanvasCompositor *CanvasManager::compositorFor(const QString &canvasId, const QString &group) const
{
    const auto it = m_compositors.find({canvasId, productionGroup(group)});
    return it == m_compositors.end() ? nullptr : it->second.get();
}

void CanvasManager::setOverlayFactory(OverlayFactory factory)
{
    m_overlayFactory = std::move(factory);
}

QList<CanvasCompositor *> CanvasManager::compositorsOf(const QString &canvasId) const
{
    QList<CanvasCompositor *> list;
    for (const auto &[pair, compositor] : m_compositors) {
        if (pair.first == canvasId)
            list.append(compositor.get());
    }
    return list;
}

CanvasCompositor *CanvasManager::acquireCompositor(const QString &canvasId, const QString &group, int fallbackKind)
{
    const CanvasData *canvas = canvasById(canvasId);
    if (m_config && (!canvas || !canvas->enabled()))
        return nullptr;
    const ProductionPair pair{canvasId, productionGroup(group)};
    if (const auto it = m_compositors.find(pair); it != m_compositors.end()) {
        it->second->acquire();
        return it->second.get();
    }

    CanvasCompositor::Scene scene;
    scene.overlayComponent = m_overlayFactory ? m_overlayFactory : OverlayFactory(canvasOverlaysComponent);
    scene.properties = commissioningSceneProperties(canvasId);
    scene.properties.insert(QStringLiteral("canvasId"), canvasId);
    scene.properties.insert(QStringLiteral("canvasKind"), fallbackKind);
    auto owned = std::make_unique<CanvasCompositor>(canvasId, std::move(scene));
    CanvasCompositor *compositor = owned.get();
    m_compositors.emplace(pair, std::move(owned));

    syncContentRenderers(canvasId);
    if (!compositor->isValid()) {
        qCWarning(lcCompositor).noquote() << "CanvasManager: compositor for canvas" << canvasId
                                          << "failed to initialize -- its output will be black. Reason:"
                                          << compositor->lastError();
    }
    m_productions.registerCompositor(productionKey(canvasId, pair.second), compositor);
    compositor->setCanvasSize(canvas ? canvas->outputRasterSize() : QSize(-1, -1));
    compositor->setTextureRingDepth(retainedFramesFor(canvasId, pair.second));
    refreshSourceQueueDepths();
    attachToSwitchboard(canvasId, compositor->canvasRendererItem());
    connect(compositor, &CanvasCompositor::deviceLost, this, &CanvasManager::onCompositorDeviceLost);
    connect(this, &CanvasManager::commissioningPatternChanged, compositor, [this, compositor, canvasId](const QString &id) {
        if (id == canvasId)
            compositor->setSceneProperties(commissioningSceneProperties(canvasId));
    });
    return compositor;
}

void CanvasManager::releaseCompositor(const QString &canvasId, const QString &group)
{
    const ProductionPair pair{canvasId, productionGroup(group)};
    const auto it = m_compositors.find(pair);
    if (it == m_compositors.end())
        return;
    if (!it->second->release())
        return;
    CanvasRenderer *renderer = it->second->canvasRendererItem();
    detachCadence(renderer);
    m_productions.unregisterCompositor(productionKey(canvasId, pair.second));
    CanvasCompositor *compositor = it->second.release();
    m_compositors.erase(it);
    syncContentRenderers(canvasId);
    owner::post(m_content, [canvasId, group = pair.second](CanvasContent &content) {
        content.dropProductionQueues(canvasId, group);
    });
    detachFromSwitchboard(canvasId, renderer);
    compositor->deleteLater();
}

CanvasCompositor *CanvasManager::openProduction(const QString &canvasId, const QString &group, int fallbackKind)
{
    if (const CanvasData *canvas = canvasById(canvasId))
        fallbackKind = canvas->parameterisation();
    return acquireCompositor(canvasId, group, fallbackKind);
}

void CanvasManager::wireOpenedProduction(const QString &canvasId, const QString &group, CanvasCompositor *compositor)
{
    if (!compositor)
        return;
    if (CanvasRenderer *renderer = compositor->canvasRendererItem()) {
        renderer->setClockService(clockService());
        wireContentQueues(canvasId, renderer, group);
    }
    refreshCanvasLayers(canvasId);
    reapplyStreamRate(canvasId);
    applyPresentationRate(canvasId, group);
}

QList<CanvasManager::OutputProduction> CanvasManager::outputProductionsFor(const QString &canvasId) const
{
    QList<WindowKey> keys;
    for (auto it = m_displayRenderers.cbegin(); it != m_displayRenderers.cend(); ++it) {
        if (it.key().first == canvasId && it.value())
            keys.append(it.key());
    }
    const QList<QString> screens = screenIdsFor(canvasById(canvasId), m_outputs);
    const auto rank = [&screens](const QString &screen) {
        const qsizetype index = screens.indexOf(screen);
        return index < 0 ? std::numeric_limits<qsizetype>::max() : index;
    };
    std::sort(keys.begin(), keys.end(), [&rank](const WindowKey &a, const WindowKey &b) {
        const qsizetype ra = rank(a.second);
        const qsizetype rb = rank(b.second);
        if (ra != rb)
            return ra < rb;
        return a.second < b.second;
    });

    QList<OutputProduction> list;
    QSet<CanvasRenderer *> emitted;
    for (const WindowKey &key : std::as_const(keys)) {
        CanvasRenderer *renderer = m_displayRenderers.value(key);
        if (emitted.contains(renderer))
            continue;
        emitted.insert(renderer);
        QString group;
        for (const auto &[pair, compositor] : m_compositors) {
            if (pair.first == canvasId && compositor->canvasRendererItem() == renderer) {
                group = pair.second;
                break;
            }
        }
        list.append({group.isEmpty() ? primaryGroupFor(canvasId) : group, renderer});
    }
    for (const auto &[pair, compositor] : m_compositors) {
        CanvasRenderer *renderer = compositor->canvasRendererItem();
        if (pair.first != canvasId || !renderer || emitted.contains(renderer))
            continue;
        emitted.insert(renderer);
        list.append({pair.second, renderer});
    }
    return list;
}

QString CanvasManager::compositorError(const QString &canvasId, const QString &group) const
{
    const CanvasCompositor *compositor = compositorFor(canvasId, group);
    return compositor ? compositor->ringRebuildError() : QString();
}

void CanvasManager::applyPresentationRate(const QString &canvasId, const QString &group)
{
    CanvasCompositor *compositor = compositorFor(canvasId, group);
    if (!compositor)
        return;
    compositor->setPresentationRate(compositorWatchedByOnlyPreview(canvasId, group) ? 10 : 0);
    refreshSourceQueueDepths();
}

bool CanvasManager::compositorWatchedByOnlyPreview(const QString &canvasId, const QString &group) const
{
    const QString g = productionGroup(group);
    if (!hasPreviewFor(canvasId, g))
        return false;
    if (m_productions.tapCount(productionKey(canvasId, g)) > 0)
        return false;
    for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it) {
        if (it.key().first == canvasId && m_windowGroups.value(it.key()) == g)
            return false;
    }
    return true;
}

void CanvasManager::onCompositorDeviceLost(const QString &reason)
{
    if (m_deviceLostReported)
        return;
    m_deviceLostReported = true;
    qCCritical(lcCompositor).noquote() << "CanvasManager: GPU device lost -- restart required:" << reason;
    emit graphicsDeviceLost(reportGraphicsFailure(QStringLiteral("compositor"), reason));
}

