#include "modules/video/runtime/LayerGeometry.h"

#include "engine/videoengine/LayerPlacement.h"

#include <vector>

namespace video::detail {
namespace {

geo::RectD toRect(const QRectF &r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}

// QRect's own width and height (right − left + 1).
geo::RectD toRect(const QRect &r)
{
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

geo::SizeI toSize(QSize s)
{
    return {s.width(), s.height()};
}

videoengine::SourceFit toFit(qint32 fit)
{
    if (fit == 1)
        return videoengine::SourceFit::Repeat;
    if (fit == 2)
        return videoengine::SourceFit::Stretch;
    return videoengine::SourceFit::Center;
}

videoengine::LayerPlacement placementOf(const CanvasLayer &layer, QSize sourceSize, qint64 clock)
{
    videoengine::LayerPlacement p;
    p.area = toRect(layer.area);
    p.clip = toRect(layer.clip);
    p.fit = toFit(layer.fit);
    p.opacity = layer.opacity;
    p.z = layer.z;
    p.scrollPerMs = layer.scroll;
    p.sourceSize = toSize(sourceSize);
    p.elapsedMs = clock;
    return p;
}

std::vector<videoengine::FoldBand> bandsOf(const QList<MappingQuad> &mapping)
{
    std::vector<videoengine::FoldBand> bands;
    bands.reserve(std::size_t(mapping.size()));
    for (const MappingQuad &quad : mapping)
        bands.push_back({toRect(quad.source), toRect(quad.target)});
    return bands;
}

LayerQuad toQuad(const videoengine::FoldedPicture &p)
{
    return {QRectF(p.x, p.y, p.width, p.height), p.uLeft, p.uRight, p.vTop, p.vBottom, p.repeat};
}

} // namespace

videoengine::TransitionAxis transitionAxis(const TransitionPair &pair)
{
    videoengine::TransitionPlacement placement;
    placement.incoming = placementOf(pair.incoming, pair.incomingSize, pair.incomingClock);
    placement.outgoing = placementOf(pair.outgoing, pair.outgoingSize, pair.outgoingClock);
    placement.direction = pair.incoming.transition.direction;
    return videoengine::transitionAxis(placement);
}

LayerQuad computeLayerQuad(const CanvasLayer &layer, QSize sourceSize, qint64 clock)
{
    const videoengine::LayerQuad q = videoengine::computeLayerQuad(placementOf(layer, sourceSize, clock));
    return {QRectF(q.dest.x, q.dest.y, q.dest.width, q.dest.height), q.uLeft, q.uRight, q.vTop, q.vBottom, q.repeat};
}

QRectF canvasRectToItem(QRectF rect, QRectF itemRect, QSize canvasSize)
{
    const geo::RectD r = videoengine::canvasRectToItem(toRect(rect), toRect(itemRect), toSize(canvasSize));
    return QRectF(r.x, r.y, r.width, r.height);
}

QList<FoldedLayerQuad> computeFoldedLayerQuads(const QList<CanvasLayer> &layers,
                                               const QHash<QString, QSize> &sourceSizes,
                                               const QHash<QString, qint64> &clocks,
                                               const QList<MappingQuad> &mapping, QSize rasterSize,
                                               double itemWidth, double itemHeight, QSize canvasSize)
{
    std::vector<videoengine::LayerPlacement> placements;
    QList<QString> sources;
    for (const CanvasLayer &layer : layers) {
        const auto size = sourceSizes.constFind(layer.source);
        if (size == sourceSizes.cend() || size->width() <= 0 || size->height() <= 0)
            continue;
        placements.push_back(placementOf(layer, *size, clocks.value(layer.source, 0)));
        sources.append(layer.source);
    }
    const auto bands = bandsOf(mapping);
    const auto folded = videoengine::computeFoldedLayerQuads(placements, bands, toSize(rasterSize), itemWidth,
                                                             itemHeight, toSize(canvasSize));
    QList<FoldedLayerQuad> out;
    out.reserve(qsizetype(folded.size()));
    for (const videoengine::FoldedLayerQuad &q : folded) {
        out.append({sources.value(q.layerIndex), QRectF(q.x, q.y, q.width, q.height), q.uLeft, q.uRight, q.vTop,
                    q.vBottom, q.repeat, q.opacity});
    }
    return out;
}

QList<FoldedTransitionQuad> computeFoldedTransitionQuads(const QList<TransitionPair> &pairs,
                                                         const QList<MappingQuad> &mapping, QSize rasterSize,
                                                         double itemWidth, double itemHeight, QSize canvasSize)
{
    std::vector<videoengine::TransitionPlacement> placements;
    placements.reserve(std::size_t(pairs.size()));
    for (const TransitionPair &pair : pairs) {
        videoengine::TransitionPlacement p;
        p.incoming = placementOf(pair.incoming, pair.incomingSize, pair.incomingClock);
        p.outgoing = placementOf(pair.outgoing, pair.outgoingSize, pair.outgoingClock);
        p.direction = pair.incoming.transition.direction;
        placements.push_back(p);
    }
    const auto bands = bandsOf(mapping);
    const auto folded = videoengine::computeFoldedTransitionQuads(placements, bands, toSize(rasterSize), itemWidth,
                                                                  itemHeight, toSize(canvasSize));
    QList<FoldedTransitionQuad> out;
    out.reserve(qsizetype(folded.size()));
    for (const videoengine::FoldedTransitionQuad &q : folded)
        out.append({q.layerIndex, toQuad(q.outgoing), toQuad(q.incoming), q.uStart, q.uEnd, q.opacity});
    return out;
}

} // namespace video::detail
