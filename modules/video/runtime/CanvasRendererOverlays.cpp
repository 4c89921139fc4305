// The renderer's overlay layers: pictures fetched per source and size every
// tick, and each overlay layer flattened with the video under it into one
// texture per compose area before the scene is drawn.
#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/WindowRhi.h"

#include "modules/video/runtime/CanvasRendererOverlayArea.h"
#include "modules/video/runtime/PlaneTexture.h"
#include "modules/video/runtime/YuvVideoMaterial.h"

#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGRendererInterface>


namespace {

QRhi *rhiOf(QQuickWindow *window)
{
    return video::detail::windowRhi(window);
}

QRhiCommandBuffer *commandBufferOf(QQuickWindow *window)
{
    return video::detail::windowCommandBuffer(window);
}

} // namespace

std::shared_ptr<video::RgbaPictureMaterial> CanvasRenderer::asMaterial(std::shared_ptr<OverlayArea> area)
{
    if (!area)
        return nullptr;
    video::RgbaPictureMaterial *material = &area->material;
    return std::shared_ptr<video::RgbaPictureMaterial>(std::move(area), material);
}

const CanvasRenderer::OverlayPicture *CanvasRenderer::overlayPicture(const video::CanvasLayer &layer) const
{
    const auto cached = m_overlayPictureCache.constFind(layer.source);
    if (cached == m_overlayPictureCache.cend())
        return nullptr;
    const auto picture = cached->constFind(sizeKey(roundedSize(layer.area)));
    if (picture == cached->cend() || !picture->material || !picture->hasPicture)
        return nullptr;
    return &*picture;
}

void CanvasRenderer::presentOverlays(qint64 now)
{
    if (!m_overlayPictures)
        return;
    // An overlay being transitioned out keeps receiving pictures.
    const QList<video::CanvasLayer> layers = m_currentLayers + pairOutgoingLayers();
    QSet<QPair<QString, QString>> handled;
    for (const video::CanvasLayer &layer : layers) {
        if (layer.kind != video::CanvasLayer::OverlayPicture)
            continue;
        const auto cached = m_overlayPictureCache.find(layer.source);
        if (cached == m_overlayPictureCache.end())
            continue;
        const QSize size = roundedSize(layer.area);
        const QString key = sizeKey(size);
        if (handled.contains(qMakePair(layer.source, key)))
            continue;
        handled.insert(qMakePair(layer.source, key));
        QList<render::OverlayPictures::Tile> tiles;
        const std::optional<render::OverlayPictures::Picture> picture =
            m_overlayPictures->latest(layer.source, size, now, &m_pictureRequests, &tiles);
        if (!picture)
            continue; // the cached picture stays
        OverlayPicture &entry = (*cached)[key];
        if (!entry.material)
            entry.material = std::make_shared<video::RgbaPictureMaterial>();
        const render::TiledPicture::Outcome outcome = entry.picture.update(*picture, tiles, *entry.material);
        entry.hasPicture = !picture->image.isNull();
        countOverlayUpdate(outcome);
    }
}

void CanvasRenderer::recordOverlayComposes(QQuickWindow *window, qint64 now)
{
    QRhi *rhi = rhiOf(window);
    QRhiCommandBuffer *cb = rhi ? commandBufferOf(window) : nullptr;
    if (!cb)
        return;
    const QList<video::CanvasLayer> layers = m_appliedLayers + pairOutgoingLayers();
    QSet<QString> done;
    QSet<const video::RgbaPictureMaterial *> uploaded;
    for (const video::CanvasLayer &layer : layers) {
        if (layer.kind != video::CanvasLayer::OverlayPicture)
            continue;
        const QString key = composeKey(layer);
        if (done.contains(key))
            continue;
        done.insert(key);
        const OverlayPicture *picture = overlayPicture(layer);
        std::shared_ptr<OverlayArea> &slot = m_overlayAreas[key];
        if (!slot)
            slot = std::make_shared<OverlayArea>();
        OverlayArea &area = *slot;
        area.composed = false;
        if (!picture)
            continue; // not drawn

        if (m_sharedComposePass)
            area.pass.shareResourcesOf(m_sharedComposePass->pass);
        const QSize size = roundedSize(layer.area);
        if (!area.pass.ensure(rhi, size)) {
            area.material.setExternal(nullptr);
            continue;
        }
        video::RgbaPictureMaterial *pictureMaterial = picture->material.get();
        if (!uploaded.contains(pictureMaterial)) {
            QRhiResourceUpdateBatch *batch = rhi->nextResourceUpdateBatch();
            pictureMaterial->texture()->commitTextureOperations(rhi, batch);
            cb->resourceUpdate(batch);
            uploaded.insert(pictureMaterial);
        }

        // The backdrop in compose-target pixels.
        const double sx = double(size.width()) / layer.area.width();
        const double sy = double(size.height()) / layer.area.height();
        QList<std::pair<video::YuvVideoMaterial *, video::detail::LayerQuad>> items;
        for (const video::BackdropLayer &backdrop : layer.backdrop) {
            const auto state = m_layerStates.constFind(backdrop.source);
            if (state == m_layerStates.cend() || !state->material || state->frameSize.width() <= 0
                || state->frameSize.height() <= 0)
                continue;
            video::CanvasLayer under;
            under.area = backdrop.area;
            under.clip = backdrop.clip;
            under.fit = backdrop.fit;
            under.scroll = backdrop.scroll;
            video::detail::LayerQuad quad = video::detail::computeLayerQuad(
                under, state->frameSize, (now - state->attachedAtNs) / 1'000'000);
            quad.rect = QRectF(sx * (quad.rect.x() - layer.area.x()), sy * (quad.rect.y() - layer.area.y()),
                               sx * quad.rect.width(), sy * quad.rect.height());
            items.append({state->material.get(), quad});
        }
        if (area.pass.record(cb, items, pictureMaterial->texture()->rhiTexture())) {
            area.material.setExternal(area.pass.target());
            area.composed = true;
        } else {
            area.material.setExternal(nullptr);
        }
    }
}
