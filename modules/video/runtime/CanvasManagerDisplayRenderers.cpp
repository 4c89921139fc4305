#include "modules/video/runtime/CanvasManager.h"

#include "modules/core/threading/Owner.h"
#include "modules/video/config/CanvasConfigManager.h"
#include "modules/video/render/CanvasSwitchboard.h"
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasContent.h"
#include "modules/video/runtime/CanvasRenderer.h"

void CanvasManager::registerDisplayRenderer(const QString &canvasId, CanvasRenderer *renderer,
                                            const QString &windowKey, const QPoint &positionHint,
                                            qint64 latencyOffsetNs, const QString &group)
{
    if (!renderer) {
        QList<WindowKey> keys;
        for (auto it = m_displayRenderers.cbegin(); it != m_displayRenderers.cend(); ++it) {
            if (it.key().first == canvasId && (windowKey.isEmpty() || it.key().second == windowKey))
                keys.append(it.key());
        }
        for (const WindowKey &key : std::as_const(keys))
            dropDisplayRenderer(key);
        reapplyStreamRate(canvasId);
        return;
    }
    const QString g = group.isEmpty() ? primaryGroupFor(canvasId) : group;
    m_displayRenderers.insert({canvasId, windowKey}, renderer);
    syncContentRenderers(canvasId);
    if (!ownedByCompositor(renderer) && !m_switchboardRenderers.contains({canvasId, renderer})) {
        m_switchboardRenderers.insert({canvasId, renderer});
        attachToSwitchboard(canvasId, renderer);
    }
    renderer->setClockService(clockService());
    attachCadence(renderer, windowKey, positionHint, latencyOffsetNs);
    wireContentQueues(canvasId, renderer, g);
    wireDeviceTextureLimit(renderer);
    refreshCanvasLayers(canvasId);
}

void CanvasManager::dropDisplayRenderer(const WindowKey &key)
{
    const auto it = m_displayRenderers.find(key);
    if (it == m_displayRenderers.end())
        return;
    CanvasRenderer *renderer = it.value();
    m_displayRenderers.erase(it);
    if (renderer) {
        disconnect(renderer, &CanvasRenderer::deviceTextureSizeMaxChanged, this, nullptr);
        detachCadence(renderer);
    }
    syncContentRenderers(key.first);
    if (renderer && hasPreviewFor(key.first))
        wireDeviceTextureLimit(renderer);
    dropDisplayReports(key.first, renderer);
}

void CanvasManager::dropDisplayReports(const QString &canvasId, CanvasRenderer *renderer)
{
    if (!m_switchboardRenderers.contains({canvasId, renderer}))
        return;
    for (auto it = m_displayRenderers.cbegin(); it != m_displayRenderers.cend(); ++it) {
        if (it.key().first == canvasId && it.value() == renderer)
            return;
    }
    m_switchboardRenderers.remove({canvasId, renderer});
    detachFromSwitchboard(canvasId, renderer);
}

QSet<CanvasRenderer *> CanvasManager::displayOwnedRenderers(const QString &canvasId) const
{
    QSet<CanvasRenderer *> set;
    for (auto it = m_displayRenderers.cbegin(); it != m_displayRenderers.cend(); ++it) {
        if (it.key().first == canvasId && it.value())
            set.insert(it.value());
    }
    return set;
}

bool CanvasManager::ownedByCompositor(const CanvasRenderer *renderer) const
{
    if (!renderer)
        return false;
    for (const auto &[pair, compositor] : m_compositors) {
        if (compositor->canvasRendererItem() == renderer)
            return true;
    }
    return false;
}

void CanvasManager::syncContentRenderers(const QString &canvasId)
{
    QList<CanvasRenderer *> renderers;
    QHash<CanvasRenderer *, QString> groups;
    for (const OutputProduction &production : outputProductionsFor(canvasId)) {
        renderers.append(production.second);
        groups.insert(production.second, production.first);
    }
    bool removed = false;
    for (CanvasRenderer *earlier : m_contentRenderers.value(canvasId)) {
        if (!renderers.contains(earlier)) {
            removed = true;
            break;
        }
    }
    m_contentRenderers.insert(canvasId, renderers);
    if (!m_content)
        return;
    // A renderer taken away may be destroyed right after this returns: the
    // content object must have let go of it by then.
    if (removed) {
        owner::call(m_content, [&](CanvasContent &content) { content.setRenderers(canvasId, renderers, groups); });
    } else {
        owner::post(m_content,
                    [canvasId, renderers, groups](CanvasContent &content) { content.setRenderers(canvasId, renderers, groups); });
    }
}

void CanvasManager::attachToSwitchboard(const QString &canvasId, CanvasRenderer *renderer)
{
    if (!renderer)
        return;
    if (m_overlayPictures)
        renderer->setOverlayPictures(m_overlayPictures);
    owner::post(m_switchboard.data(), [canvasId, renderer](render::CanvasSwitchboard &board) {
        board.attachRenderer(canvasId, renderer);
    });
}

void CanvasManager::detachFromSwitchboard(const QString &canvasId, CanvasRenderer *renderer)
{
    if (!renderer)
        return;
    owner::call(m_switchboard.data(),
                [canvasId, renderer](render::CanvasSwitchboard &board) { board.detachRenderer(canvasId, renderer); });
}

void CanvasManager::wireDeviceTextureLimit(CanvasRenderer *renderer)
{
    if (!renderer || !m_config)
        return;
    disconnect(renderer, &CanvasRenderer::deviceTextureSizeMaxChanged, this, nullptr);
    m_config->setDeviceTextureSizeMax(renderer->deviceTextureSizeMax());
    connect(renderer, &CanvasRenderer::deviceTextureSizeMaxChanged, this,
            [this, renderer] { m_config->setDeviceTextureSizeMax(renderer->deviceTextureSizeMax()); });
}
