// The layer lists the renderers of a canvas draw, and the sources the
// engine runs for a canvas with sections.
#include "modules/video/runtime/CanvasContent.h"

#include "engine/video/VideoEngine.h"
#include "modules/video/runtime/CanvasRenderer.h"

namespace {

void applyTransition(video::CanvasLayer &layer, const CanvasContent::PublishedTransition &transition)
{
    layer.fromSource = transition.fromSource;
    layer.transition = transition.spec;
    layer.switchAtNs = transition.atNs;
}

} // namespace

QList<int> CanvasContent::composableSections(const SurfaceGeometry &geometry)
{
    QList<int> composable;
    for (int i = 0; i < geometry.sections.size(); ++i) {
        // Unsized sections give a null rectangle.
        if (!geometry.sectionRectPx(i).isNull())
            composable.append(i);
    }
    return composable;
}

QString CanvasContent::sectionSourceId(const QString &canvasId, const QString &sectionId) const
{
    const QString source = m_sectionContent.value(canvasId).value(sectionId);
    return source.isEmpty() ? engine::VideoEngine::idleContentSourceId(canvasId) : source;
}

QRectF CanvasContent::fullRectOf(const QString &canvasId) const
{
    const QSize size = compositingSizeOf(canvasId);
    return QRectF(0, 0, size.width(), size.height());
}

video::CanvasLayer CanvasContent::plainLayer(const QString &canvasId, const QString &sourceId, const QRectF &rect,
                                             const QRectF &clip, const QString &areaId) const
{
    video::CanvasLayer layer;
    layer.source = sourceId;
    layer.area = rect;
    layer.clip = clip;
    const auto pairs = m_contentPairs.constFind(canvasId);
    if (pairs != m_contentPairs.cend()) {
        const auto pair = pairs.value().constFind(sourceId);
        if (pair != pairs.value().cend()) {
            layer.fit = static_cast<qint32>(pair.value().fit);
            layer.scroll = pair.value().scrollPxPerMs;
        }
    }
    layer.areaKey = areaId;
    return layer;
}

video::CanvasLayer CanvasContent::overlayOver(const video::CanvasLayer &content, const QRectF &rect,
                                              const video::CanvasLayer &backdrop)
{
    video::CanvasLayer layer = video::overlayLayer(content.source, rect, content.areaKey, {backdrop});
    layer.fromSource = content.fromSource;
    layer.transition = content.transition;
    layer.switchAtNs = content.switchAtNs;
    return layer;
}

void CanvasContent::refreshCanvasLayers(const QString &canvasId)
{
    if (!m_geometries.contains(canvasId))
        return;
    const QList<video::CanvasLayer> layers = currentLayerModel(canvasId);
    const RendererList renderers = m_renderers.value(canvasId);
    for (const auto &[group, renderer] : renderers) {
        if (renderer)
            renderer->setLayers(layers);
    }
}

QList<video::CanvasLayer> CanvasContent::currentLayerModel(const QString &canvasId) const
{
    const auto geometry = m_geometries.constFind(canvasId);
    if (geometry == m_geometries.cend())
        return {};
    const QList<int> composable = composableSections(geometry.value());
    if (!composable.isEmpty())
        return sectionLayerModel(canvasId, geometry.value(), composable);

    const QString idle = engine::VideoEngine::idleContentSourceId(canvasId);
    const QString source = m_canvasContent.value(canvasId, idle);
    const QRectF full = fullRectOf(canvasId);
    video::CanvasLayer layer = plainLayer(canvasId, source, full, QRectF(), canvasId);
    applyTransition(layer, m_canvasTransitions.value(canvasId));
    if (!isOverlayContent(source))
        return {layer};
    const video::CanvasLayer backdrop = plainLayer(canvasId, idle, full, QRectF(), canvasId);
    return {overlayOver(layer, full, backdrop)};
}

QList<video::CanvasLayer> CanvasContent::sectionLayerModel(const QString &canvasId, const SurfaceGeometry &geometry,
                                                           const QList<int> &composable) const
{
    QList<QString> sources;
    QHash<QString, int> counts;
    for (int index : composable) {
        const QString source = sectionSourceId(canvasId, geometry.sections.at(index).id);
        sources.append(source);
        ++counts[source];
    }
    const QString idle = engine::VideoEngine::idleContentSourceId(canvasId);
    const QRectF full = fullRectOf(canvasId);
    const qsizetype sectionCount = composable.size();
    const QHash<QString, PublishedTransition> transitions = m_sectionTransitions.value(canvasId);
    const auto addressedHere = [this, &canvasId](const QString &source) {
        return m_sectionAddressed.value(source).contains(canvasId);
    };

    QList<video::CanvasLayer> layers;
    for (qsizetype p = 0; p < sectionCount; ++p) {
        const int index = composable.at(p);
        const QString &sectionId = geometry.sections.at(index).id;
        const QString &source = sources.at(p);
        const int n = counts.value(source);
        const QRectF sectionRect(geometry.sectionRectPx(index));
        const bool spanned = !addressedHere(source) && (n >= 2 || n == sectionCount);
        video::CanvasLayer layer = plainLayer(canvasId, source, spanned ? full : sectionRect,
                                              spanned ? sectionRect : QRectF(), sectionId);
        applyTransition(layer, transitions.value(sectionId));
        if (isOverlayContent(source)) {
            const int m = counts.value(idle);
            const bool idleSpanned = !addressedHere(idle) && (m >= 1 || m + 1 == sectionCount);
            const video::CanvasLayer backdrop = plainLayer(canvasId, idle, idleSpanned ? full : sectionRect,
                                                           idleSpanned ? sectionRect : QRectF(), sectionId);
            layer = overlayOver(layer, sectionRect, backdrop);
        }
        layers.append(layer);
    }

    const QString run = unassignedRunSource(canvasId, sources, counts);
    if (!run.isEmpty()) {
        video::CanvasLayer layer =
            plainLayer(canvasId, run, full, m_unassignedRuns.value(canvasId), canvasId + QStringLiteral("#unassigned"));
        const qsizetype first = sources.indexOf(run);
        applyTransition(layer, first >= 0 ? transitions.value(geometry.sections.at(composable.at(first)).id)
                                          : m_canvasTransitions.value(canvasId));
        layers.append(layer);
    }
    return layers;
}

QString CanvasContent::unassignedRunSource(const QString &canvasId, const QList<QString> &sources,
                                           const QHash<QString, int> &counts) const
{
    if (!m_unassignedRuns.contains(canvasId))
        return {};
    QString best;
    for (const QString &source : sources) {
        if (isOverlayContent(source) || m_sectionAddressed.value(source).contains(canvasId))
            continue;
        // Ties keep the source of the earlier section.
        if (best.isEmpty() || counts.value(source) > counts.value(best))
            best = source;
    }
    return best.isEmpty() ? engine::VideoEngine::idleContentSourceId(canvasId) : best;
}

QList<QString> CanvasContent::sectionSelection(const QString &canvasId, const SurfaceGeometry &geometry,
                                               const QList<int> &composable) const
{
    QList<QString> sources;
    QHash<QString, int> counts;
    for (int index : composable) {
        const QString source = sectionSourceId(canvasId, geometry.sections.at(index).id);
        sources.append(source);
        ++counts[source];
    }
    const QString run = unassignedRunSource(canvasId, sources, counts);
    if (!run.isEmpty())
        sources.append(run);

    const QString idle = engine::VideoEngine::idleContentSourceId(canvasId);
    QList<QString> selection;
    for (const QString &source : std::as_const(sources)) {
        const QString name = source == idle || isOverlayContent(source) ? engine::VideoEngine::kIdleBranch : source;
        if (!selection.contains(name))
            selection.append(name);
    }
    return selection;
}
