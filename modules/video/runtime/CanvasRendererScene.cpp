// The renderer's scene: a fresh subtree every served tick (background, layers
// and transitions by z, folded onto the raster), and its materials handed
// back on the render thread.
#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/WindowRhi.h"

#include "engine/transitions/TransitionSpec.h"
#include "engine/videoengine/SourceFrameQueue.h"
#include "modules/video/runtime/CanvasRendererOverlayArea.h"
#include "modules/video/runtime/FieldDeinterlacer.h"
#include "modules/video/runtime/MaterialEscrow.h"
#include "modules/video/runtime/PlaneTexture.h"
#include "modules/video/runtime/RenderLogging.h"
#include "modules/video/runtime/TransitionMaterial.h"
#include "modules/video/runtime/YuvVideoMaterial.h"

#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGFlatColorMaterial>
#include <QtQuick/QSGGeometryNode>
#include <QtQuick/QSGOpacityNode>
#include <QtQuick/QSGRendererInterface>
#include <QtGui/private/qrhi_p.h>

#include <algorithm>
#include <map>

// Calls into the renderer only while the frame guard it holds is alive.
class CanvasRenderer::RootNode : public QSGNode
{
public:
    explicit RootNode(CanvasRenderer *renderer)
        : m_renderer(renderer)
    {
        setFlag(UsePreprocess, true);
    }

    void setGuard(std::shared_ptr<FrameGuard> guard) { m_guard = std::move(guard); }

    void preprocess() override
    {
        if (!m_guard)
            return;
        std::lock_guard lock(m_guard->mutex);
        if (m_guard->alive)
            m_renderer->renderFrame(this);
    }

private:
    CanvasRenderer *m_renderer;
    std::shared_ptr<FrameGuard> m_guard;
};

namespace {

QRhi *rhiOf(QQuickWindow *window)
{
    return video::detail::windowRhi(window);
}

QRhiCommandBuffer *commandBufferOf(QQuickWindow *window)
{
    return video::detail::windowCommandBuffer(window);
}

void applyTextureSettings(QSGTexture *texture, bool pixelExact, bool repeat)
{
    if (!texture)
        return;
    texture->setFiltering(pixelExact ? QSGTexture::Nearest : QSGTexture::Linear);
    texture->setHorizontalWrapMode(repeat ? QSGTexture::Repeat : QSGTexture::ClampToEdge);
    texture->setVerticalWrapMode(QSGTexture::ClampToEdge);
}

void applyTextureSettings(video::YuvVideoMaterial *material, bool pixelExact, bool repeat)
{
    applyTextureSettings(material->luma(), pixelExact, repeat);
    applyTextureSettings(material->chroma(), pixelExact, repeat);
}

void setQuadVertices(QSGGeometry *geometry, const video::detail::LayerQuad &quad)
{
    const float x = float(quad.rect.x());
    const float y = float(quad.rect.y());
    const float x2 = float(quad.rect.x() + quad.rect.width());
    const float y2 = float(quad.rect.y() + quad.rect.height());
    QSGGeometry::TexturedPoint2D *v = geometry->vertexDataAsTexturedPoint2D();
    v[0].set(x, y, float(quad.uMin), float(quad.vMin));
    v[1].set(x, y2, float(quad.uMin), float(quad.vMax));
    v[2].set(x2, y, float(quad.uMax), float(quad.vMin));
    v[3].set(x2, y2, float(quad.uMax), float(quad.vMax));
}

void appendWithOpacity(QSGNode *root, QSGNode *node, double opacity)
{
    auto *wrapper = new QSGOpacityNode;
    wrapper->setOpacity(opacity);
    wrapper->appendChildNode(node);
    root->appendChildNode(wrapper);
}

} // namespace

QSGNode *CanvasRenderer::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    QQuickWindow *win = window();
    if (m_deviceTextureSizeMax == 0) {
        if (QRhi *rhi = rhiOf(win)) {
            const int limit = rhi->resourceLimit(QRhi::TextureSizeMax);
            if (limit > 0) {
                m_deviceTextureSizeMax = limit;
                emit deviceTextureSizeMaxChanged();
            }
        }
    }
    m_renderWindow = win;
    m_itemWidth = width();
    m_itemHeight = height();

    bool renew = false;
    {
        std::lock_guard lock(m_frameGuard->mutex);
        renew = !m_frameGuard->alive;
    }
    if (renew)
        m_frameGuard = std::make_shared<FrameGuard>();
    auto *root = static_cast<RootNode *>(oldNode);
    if (!root)
        root = new RootNode(this);
    root->setGuard(m_frameGuard);
    m_ticksRequested.fetch_add(1);
    return root;
}

void CanvasRenderer::recordFieldPasses(QQuickWindow *window)
{
    QRhi *rhi = rhiOf(window);
    QRhiCommandBuffer *cb = rhi ? commandBufferOf(window) : nullptr;
    if (!cb)
        return;
    for (LayerState &state : m_layerStates) {
        if (!state.material || !state.material->deinterlacer())
            continue;
        if (!state.material->deinterlacer()->render(rhi, cb, *state.material) && state.queue)
            state.queue->noteUploadFailure();
    }
}

void CanvasRenderer::renderFrame(QSGNode *root)
{
    qint64 now = 0;
    if (!takeTickRequest(now))
        return;
    {
        std::lock_guard lock(m_renderMutex);
        presentDueFrames(now);
        advanceTransitions(now);
        QQuickWindow *window = m_renderWindow;
        if (window) {
            recordFieldPasses(window);
            recordOverlayComposes(window, now);
        }

        while (QSGNode *child = root->firstChild())
            delete child;
        m_retiredMaterials.clear();
        m_retiredPictureMaterials.clear();
        m_warmUpMaterials.clear();

        if (!m_pipelineWarmedUp && rhiOf(window)) {
            appendPipelineWarmUp(root, window);
            m_pipelineWarmedUp = true;
        }

        const double w = m_itemWidth;
        const double h = m_itemHeight;
        if (w > 0 && h > 0) {
            auto *background = new QSGGeometryNode;
            auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), 4);
            geometry->setDrawingMode(QSGGeometry::DrawTriangleStrip);
            QSGGeometry::Point2D *v = geometry->vertexDataAsPoint2D();
            v[0].set(0, 0);
            v[1].set(0, float(h));
            v[2].set(float(w), 0);
            v[3].set(float(w), float(h));
            background->setGeometry(geometry);
            background->setFlag(QSGNode::OwnsGeometry);
            auto *black = new QSGFlatColorMaterial;
            black->setColor(Qt::black);
            background->setMaterial(black);
            background->setFlag(QSGNode::OwnsMaterial);
            background->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
            root->appendChildNode(background);
        }

        if (!m_appliedLayers.isEmpty() && m_canvasSize.width() > 0 && m_canvasSize.height() > 0)
            buildLayers(root, now);
        appendLaneNodes(root, w, h, now); // above every layer
    }
    flushPictureRequests();
}

void CanvasRenderer::buildLayers(QSGNode *root, qint64 now)
{
    QHash<QString, QSize> sizes;
    QHash<QString, qint64> clocks;
    for (auto it = m_layerStates.cbegin(); it != m_layerStates.cend(); ++it) {
        if (!it->material || it->frameSize.width() <= 0 || it->frameSize.height() <= 0)
            continue;
        sizes.insert(it.key(), it->frameSize);
        clocks.insert(it.key(), (now - it->attachedAtNs) / 1'000'000);
    }

    // An overlay layer draws its compose area's texture, filling the area.
    const auto composed = [this, &sizes](video::CanvasLayer layer) {
        if (layer.kind != video::CanvasLayer::OverlayPicture)
            return layer;
        const QString key = composeKey(layer);
        const auto area = m_overlayAreas.constFind(key);
        if (area != m_overlayAreas.cend() && (*area)->composed)
            sizes.insert(key, roundedSize(layer.area));
        layer.source = key;
        layer.fit = 2;
        return layer;
    };

    // Pointers into the areas stay valid while nothing is inserted.
    m_areas.detach();
    QList<video::CanvasLayer> plain;
    QList<video::detail::TransitionPair> pairs;
    QList<RunningTransition *> pairTransitions;
    QSet<const RunningTransition *> handled;
    for (const video::CanvasLayer &layer : std::as_const(m_appliedLayers)) {
        AreaState *area = findArea(layer);
        RunningTransition *t = area && area->transition && !area->transition->finished ? &*area->transition : nullptr;
        const bool incoming = t
                              && ((!layer.areaKey.isEmpty() && layer.source == area->currentSource)
                                  || (layer.areaKey.isEmpty() && layer.fromSource == t->outgoingKey));
        if (!incoming) {
            plain.append(layer);
            continue;
        }
        const bool started = t->startNs >= 0;
        const double progress = started ? transitions::progress(t->spec, t->startNs, now) : 0.0;
        if (started && !t->gaveUp && (t->outgoingBlank || t->outgoingLayers.isEmpty())) {
            video::CanvasLayer fading = layer; // fades in over nothing
            fading.opacity *= progress;
            plain.append(fading);
        } else if (started && !t->gaveUp) {
            video::CanvasLayer outgoing = t->outgoingLayers.first();
            outgoing.z = layer.z;
            if (outgoing.kind != video::CanvasLayer::OverlayPicture)
                outgoing.source = t->outgoingSource;
            outgoing = composed(outgoing);
            const video::CanvasLayer incoming = composed(layer);
            if (sizes.contains(incoming.source) && sizes.contains(outgoing.source)) {
                pairs.append({incoming, outgoing, sizes.value(incoming.source), sizes.value(outgoing.source),
                              clocks.value(incoming.source), clocks.value(outgoing.source)});
                pairTransitions.append(t);
            } else {
                if (!std::exchange(t->lostWarned, true))
                    qCWarning(lcAvCadence).noquote().nospace()
                        << "transition into \"" << layer.source << "\" lost \"" << t->outgoingSource
                        << "\" textures: drawing it alone";
                plain.append(layer);
            }
        } else if (!t->outgoingBlank && !handled.contains(t)) {
            // Before the start the old picture stays; after giving up it
            // fades out over the transition's duration.
            handled.insert(t);
            for (video::CanvasLayer outgoing : std::as_const(t->outgoingLayers)) {
                outgoing.z = layer.z;
                if (t->gaveUp)
                    outgoing.opacity *= 1.0 - progress;
                plain.append(outgoing);
            }
        }
    }
    for (video::CanvasLayer &layer : plain)
        layer = composed(layer);

    std::map<qint32, bool> zs;
    for (const video::CanvasLayer &layer : std::as_const(plain))
        zs[layer.z] = true;
    for (const video::detail::TransitionPair &pair : std::as_const(pairs))
        zs[pair.incoming.z] = true;
    const double w = m_itemWidth;
    const double h = m_itemHeight;
    for (const auto &[z, unused] : zs) {
        QList<video::CanvasLayer> ofZ;
        for (const video::CanvasLayer &layer : std::as_const(plain)) {
            if (layer.z == z)
                ofZ.append(layer);
        }
        appendPlainNodes(root, video::detail::computeFoldedLayerQuads(ofZ, sizes, clocks, m_surfaceMapping,
                                                                      m_rasterSize, w, h, m_canvasSize));
        QList<video::detail::TransitionPair> pairsOfZ;
        QList<RunningTransition *> transitionsOfZ;
        for (qsizetype i = 0; i < pairs.size(); ++i) {
            if (pairs[i].incoming.z == z) {
                pairsOfZ.append(pairs[i]);
                transitionsOfZ.append(pairTransitions[i]);
            }
        }
        const QList<video::detail::FoldedTransitionQuad> folded = video::detail::computeFoldedTransitionQuads(
            pairsOfZ, m_surfaceMapping, m_rasterSize, w, h, m_canvasSize);
        for (const video::detail::FoldedTransitionQuad &quad : folded)
            appendTransitionNode(root, *transitionsOfZ[quad.pair], pairsOfZ[quad.pair], quad, now);
    }
}

void CanvasRenderer::appendPlainNodes(QSGNode *root, const QList<video::detail::FoldedLayerQuad> &quads)
{
    for (const video::detail::FoldedLayerQuad &folded : quads) {
        const video::detail::LayerQuad quad{folded.rect, folded.uMin, folded.uMax, folded.vMin, folded.vMax,
                                            folded.repeat};
        const auto state = m_layerStates.constFind(folded.source);
        if (state != m_layerStates.cend() && state->material) {
            appendYuvNode(root, state->material.get(), quad, folded.opacity);
            continue;
        }
        const auto area = m_overlayAreas.constFind(folded.source);
        if (area != m_overlayAreas.cend() && (*area)->composed)
            appendRgbaNode(root, &(*area)->material, quad, folded.opacity);
    }
}

void CanvasRenderer::appendRgbaNode(QSGNode *root, video::RgbaPictureMaterial *material,
                                    const video::detail::LayerQuad &quad, double opacity)
{
    auto *node = new QSGGeometryNode;
    auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4);
    geometry->setDrawingMode(QSGGeometry::DrawTriangleStrip);
    node->setGeometry(geometry);
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(material); // the renderer's state owns it
    applyTextureSettings(material->texture(), m_pixelExact, quad.repeat);
    setQuadVertices(geometry, quad);
    node->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    appendWithOpacity(root, node, opacity);
}

void CanvasRenderer::appendYuvNode(QSGNode *root, video::YuvVideoMaterial *material,
                                   const video::detail::LayerQuad &quad, double opacity)
{
    auto *node = new QSGGeometryNode;
    auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4);
    geometry->setDrawingMode(QSGGeometry::DrawTriangleStrip);
    node->setGeometry(geometry);
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(material); // the renderer's state owns it
    applyTextureSettings(material, m_pixelExact, quad.repeat);
    setQuadVertices(geometry, quad);
    node->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    appendWithOpacity(root, node, opacity);
}

void CanvasRenderer::appendTransitionNode(QSGNode *root, RunningTransition &transition,
                                          const video::detail::TransitionPair &pair,
                                          const video::detail::FoldedTransitionQuad &quad, qint64 tickTime)
{
    // A side is a video material or the texture of a composed overlay area.
    const auto sideOf = [this](const video::CanvasLayer &layer) {
        video::TransitionSide side;
        const auto state = m_layerStates.constFind(layer.source);
        if (state != m_layerStates.cend() && state->material) {
            side.yuv = state->material.get();
            return side;
        }
        const auto area = m_overlayAreas.constFind(layer.source);
        if (area != m_overlayAreas.cend() && (*area)->composed)
            side.rgbaTexture = (*area)->material.texture();
        return side;
    };
    const auto empty = [](const video::TransitionSide &side) { return !side.yuv && !side.rgbaTexture; };
    const auto applySettings = [this](const video::TransitionSide &side, bool repeat) {
        if (side.yuv)
            applyTextureSettings(side.yuv, m_pixelExact, repeat);
        else
            applyTextureSettings(side.rgbaTexture, m_pixelExact, repeat);
    };
    const video::TransitionSide incoming = sideOf(pair.incoming);
    if (empty(incoming))
        return;
    const video::TransitionSide outgoing = sideOf(pair.outgoing);
    if (empty(outgoing)) {
        const video::detail::LayerQuad &q = quad.incomingQuad;
        appendPlainNodes(root, {{pair.incoming.source, q.rect, q.uMin, q.uMax, q.vMin, q.vMax, q.repeat, quad.opacity}});
        return;
    }
    if (!transition.material)
        transition.material = std::make_shared<video::TransitionMaterial>();
    video::TransitionMaterial *material = transition.material.get();
    material->setSides(outgoing, incoming);
    material->setState(transition.spec, transitions::progress(transition.spec, transition.startNs, tickTime),
                       video::detail::transitionAxis(pair), quad.outgoingQuad.repeat, quad.incomingQuad.repeat);
    applySettings(outgoing, quad.outgoingQuad.repeat);
    applySettings(incoming, quad.incomingQuad.repeat);
    appendTransitionQuadNode(root, material, quad, transitions::isHorizontal(transition.spec.direction));
}

void CanvasRenderer::appendTransitionQuadNode(QSGNode *root, video::TransitionMaterial *material,
                                              const video::detail::FoldedTransitionQuad &quad, bool horizontal)
{
    auto *node = new QSGGeometryNode;
    auto *geometry = new QSGGeometry(video::TransitionMaterial::attributes(), 4);
    geometry->setDrawingMode(QSGGeometry::DrawTriangleStrip);
    node->setGeometry(geometry);
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(material);
    const QRectF &r = quad.incomingQuad.rect;
    const float x[2] = {float(r.x()), float(r.x() + r.width())};
    const float y[2] = {float(r.y()), float(r.y() + r.height())};
    const video::detail::LayerQuad &a = quad.outgoingQuad;
    const video::detail::LayerQuad &b = quad.incomingQuad;
    auto *v = static_cast<video::TransitionVertex *>(geometry->vertexData());
    // Top-left, bottom-left, top-right, bottom-right.
    const int corners[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        const int cx = corners[i][0];
        const int cy = corners[i][1];
        const double axis = (horizontal ? cx : cy) ? quad.axisEnd : quad.axisStart;
        v[i] = {x[cx],
                y[cy],
                float(cx ? a.uMax : a.uMin),
                float(cy ? a.vMax : a.vMin),
                float(cx ? b.uMax : b.uMin),
                float(cy ? b.vMax : b.vMin),
                float(axis)};
    }
    node->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    appendWithOpacity(root, node, quad.opacity);
}

void CanvasRenderer::appendPipelineWarmUp(QSGNode *root, QQuickWindow *window)
{
    // One tiny node of every pipeline kind, so that pipelines exist before
    // the first real picture; the background drawn next covers them.
    const video::ColorTransform identity;
    std::shared_ptr<video::YuvVideoMaterial> first = std::make_shared<video::YuvVideoMaterial>();
    std::shared_ptr<video::YuvVideoMaterial> second = std::make_shared<video::YuvVideoMaterial>();
    for (const auto &material : {first, second})
        material->setFrame(QByteArray(4, '\0'), QByteArray(2, '\0'), QSize(2, 2), identity,
                           video::YuvVideoMaterial::Samples8, video::YuvVideoMaterial::ChromaHalf, {});
    auto transition = std::make_shared<video::TransitionMaterial>();
    transition->setSources(first.get(), second.get());
    transitions::TransitionSpec dissolve;
    dissolve.type = transitions::TransitionSpec::Dissolve;
    transition->setState(dissolve, 0.5, videoengine::TransitionAxis{false, 1.0, 1.0}, false, false);

    const video::detail::LayerQuad quad{QRectF(0, 0, 1, 1), 0.0, 1.0, 0.0, 1.0, false};
    appendYuvNode(root, first.get(), quad, 1.0);
    appendYuvNode(root, second.get(), quad, 0.5);
    appendTransitionQuadNode(root, transition.get(), {0, quad, quad, 0.0, 1.0, 1.0}, true);

    // A compose of the first picture under a transparent one builds the
    // compose pipelines every overlay area shares.
    auto area = std::make_shared<OverlayArea>();
    auto picture = std::make_shared<video::RgbaPictureMaterial>();
    QImage transparent(1, 1, QImage::Format_RGBA8888_Premultiplied);
    transparent.fill(Qt::transparent);
    picture->setImage(transparent);
    QRhi *rhi = rhiOf(window);
    QRhiCommandBuffer *cb = rhi ? commandBufferOf(window) : nullptr;
    if (cb && area->pass.ensure(rhi, QSize(1, 1))) {
        QRhiResourceUpdateBatch *batch = rhi->nextResourceUpdateBatch();
        picture->texture()->commitTextureOperations(rhi, batch);
        cb->resourceUpdate(batch);
        if (area->pass.record(cb, {{first.get(), quad}}, picture->texture()->rhiTexture())) {
            area->material.setExternal(area->pass.target());
            area->composed = true;
        }
    }
    appendRgbaNode(root, &area->material, quad, 1.0);

    m_warmUpMaterials.append(first);
    m_warmUpMaterials.append(second);
    m_warmUpMaterials.append(transition);
    m_warmUpMaterials.append(picture);
    m_sharedComposePass = std::move(area);
}

QList<std::shared_ptr<QSGMaterial>> CanvasRenderer::takeCachedMaterials()
{
    std::lock_guard lock(m_renderMutex);
    QList<std::shared_ptr<QSGMaterial>> taken;
    for (LayerState &state : m_layerStates) {
        if (state.material)
            taken.append(std::move(state.material));
        state.material.reset();
        // The next frame is uploaded in full into a new material.
        state.lastToken = 0;
        state.lastFieldFrame = 0;
        state.seenFlushes = 0;
        state.frameSize = QSize(-1, -1);
        state.seenNativeFrames = 0;
        state.seenReadbacks = 0;
        state.seenZeroCopies = 0;
        state.decodePath = 0;
        state.decodePathWarned = false;
    }
    for (auto it = m_areas.begin(); it != m_areas.end(); ++it) {
        if (!it->transition)
            continue;
        if (it->transition->material)
            taken.append(std::move(it->transition->material));
        if (isKeyless(it.key()))
            it->settledSources.insert(it->transition->outgoingKey);
        it->transition.reset();
    }
    for (std::shared_ptr<video::TransitionMaterial> &material : m_retiredMaterials)
        taken.append(std::move(material));
    m_retiredMaterials.clear();
    taken.append(m_warmUpMaterials);
    m_warmUpMaterials.clear();
    for (QHash<QString, OverlayPicture> &pictures : m_overlayPictureCache) {
        for (OverlayPicture &picture : pictures) {
            if (picture.material)
                taken.append(std::move(picture.material));
        }
        pictures.clear();
    }
    for (const std::shared_ptr<OverlayArea> &area : std::as_const(m_overlayAreas))
        taken.append(asMaterial(area));
    m_overlayAreas.clear();
    // The next tick applies the latest picture to a new material.
    const auto giveUp = [&taken](LaneEntry &entry) {
        if (entry.material)
            taken.append(std::move(entry.material));
        entry.material.reset();
        entry.picture = render::TiledPicture();
        entry.hasPicture = false;
    };
    for (LaneState &lane : m_lanes) {
        if (lane.current)
            giveUp(*lane.current);
        for (LaneEntry &entry : lane.retiring)
            giveUp(entry);
    }
    taken.append(m_retiredPictureMaterials);
    m_retiredPictureMaterials.clear();
    if (m_sharedComposePass)
        taken.append(asMaterial(std::exchange(m_sharedComposePass, nullptr)));
    m_pipelineWarmedUp = false;
    return taken;
}

void CanvasRenderer::releaseCachedMaterials()
{
    QList<std::shared_ptr<QSGMaterial>> taken = takeCachedMaterials();
    if (taken.isEmpty())
        return;
    QQuickWindow *win = window();
    if (!win || !win->isSceneGraphInitialized())
        return; // no graphics resources can exist yet: released here

    auto *holder = win->findChild<video::MaterialEscrowHolder *>(
        QString::fromLatin1(video::MaterialEscrowHolder::kObjectName), Qt::FindDirectChildrenOnly);
    if (!holder) {
        holder = new video::MaterialEscrowHolder(win);
        std::shared_ptr<video::MaterialEscrow> escrow = holder->escrow();
        QObject::connect(
            win, &QQuickWindow::sceneGraphInvalidated, holder, [escrow] { escrow->drain(); }, Qt::DirectConnection);
    }
    const std::shared_ptr<video::MaterialEscrow> escrow = holder->escrow();
    {
        std::lock_guard lock(escrow->mutex);
        escrow->materials.append(std::move(taken));
    }
    win->scheduleRenderJob(new video::MaterialDrainJob(escrow), QQuickWindow::AfterSynchronizingStage);
}

void CanvasRenderer::onSceneGraphInvalidated()
{
    // The graphics resources still exist on this (render) thread.
    takeCachedMaterials();
}
