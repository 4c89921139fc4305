#include "engine/videoengine/FoldQuads.h"

#include <algorithm>
#include <numeric>
#include <optional>

namespace videoengine {

namespace {

// The raster (or the canvas) fitted into the item, and the bands that map
// the canvas onto it.
struct FoldFrame
{
    double scale = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    std::vector<FoldBand> bands;
};

std::optional<FoldFrame> foldFrame(std::span<const FoldBand> bands, geo::SizeI raster, double itemWidth,
                                   double itemHeight, geo::SizeI canvas)
{
    if (itemHeight <= 0.0 || itemWidth <= 0.0 || canvas.width < 1 || canvas.height < 1)
        return std::nullopt;
    FoldFrame frame;
    geo::SizeI reference = canvas;
    if (!bands.empty() && raster.width >= 1 && raster.height >= 1) {
        reference = raster;
        frame.bands.assign(bands.begin(), bands.end());
    } else {
        const geo::RectD whole{0.0, 0.0, static_cast<double>(canvas.width), static_cast<double>(canvas.height)};
        frame.bands.push_back({whole, whole});
    }
    const double width = reference.width;
    const double height = reference.height;
    frame.scale = std::min(itemWidth / width, itemHeight / height);
    frame.offsetX = (itemWidth - width * frame.scale) / 2.0;
    frame.offsetY = (itemHeight - height * frame.scale) / 2.0;
    return frame;
}

bool usable(const FoldBand &band)
{
    return band.source.width > 0.0 && band.source.height > 0.0;
}

// Indices ordered by z; equal z keeps the input order.
template <typename ZOf>
std::vector<std::size_t> byZ(std::size_t count, ZOf zOf)
{
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return zOf(a) < zOf(b); });
    return order;
}

// The canvas range x0 .. x1 at canvas height `top`, `height` high, within
// one band, in item coordinates.
FoldedPicture placeInBand(const FoldFrame &frame, const FoldBand &band, double x0, double x1, double top,
                          double height)
{
    const geo::RectD &s = band.source;
    const geo::RectD &t = band.target;
    const double rx0 = t.x + (x0 - s.x) * t.width / s.width;
    const double rx1 = t.x + (x1 - s.x) * t.width / s.width;
    const double ry = t.y + (top - s.y) * t.height / s.height;
    FoldedPicture placed;
    placed.x = rx0 * frame.scale + frame.offsetX;
    placed.y = ry * frame.scale + frame.offsetY;
    placed.width = frame.scale * (rx1 - rx0);
    placed.height = frame.scale * (t.height / s.height) * height;
    return placed;
}

double uAt(const LayerQuad &quad, double x)
{
    return quad.uLeft + (x - quad.dest.x) * (quad.uRight - quad.uLeft) / quad.dest.width;
}

double vAt(const LayerQuad &quad, double y)
{
    return quad.vTop + (y - quad.dest.y) * (quad.vBottom - quad.vTop) / quad.dest.height;
}

LayerQuad unclippedQuad(LayerPlacement placement)
{
    placement.clip = {};
    return computeLayerQuad(placement);
}

bool clipSet(const geo::RectD &clip)
{
    return clip.width != 0.0 || clip.height != 0.0;
}

// A picture's texture coordinates over the visible range m .. h of a
// transition and the incoming area's height.
struct PictureSpan
{
    double uAtM = -1.0;
    double uAtH = -1.0;
    double vTop = -1.0;
    double vBottom = -1.0;
    bool repeat = false;
};

PictureSpan pictureSpan(const LayerPlacement &placement, const geo::RectD &area, double m, double h)
{
    const LayerQuad quad = unclippedQuad(placement);
    PictureSpan span;
    span.repeat = quad.repeat;
    if (quad.dest.width > 0.0 && quad.dest.height > 0.0) {
        span.uAtM = uAt(quad, m);
        span.uAtH = uAt(quad, h);
        span.vTop = vAt(quad, area.y);
        span.vBottom = vAt(quad, area.y + area.height);
    }
    return span;
}

void fillPicture(FoldedPicture &picture, const PictureSpan &span, double from, double to)
{
    picture.uLeft = span.uAtM + (span.uAtH - span.uAtM) * from;
    picture.uRight = span.uAtM + (span.uAtH - span.uAtM) * to;
    picture.vTop = span.vTop;
    picture.vBottom = span.vBottom;
    picture.repeat = span.repeat;
}

} // namespace

std::vector<FoldedLayerQuad> computeFoldedLayerQuads(std::span<const LayerPlacement> layers,
                                                     std::span<const FoldBand> bands, geo::SizeI raster,
                                                     double itemWidth, double itemHeight, geo::SizeI canvas)
{
    std::vector<FoldedLayerQuad> out;
    const std::optional<FoldFrame> frame = foldFrame(bands, raster, itemWidth, itemHeight, canvas);
    if (!frame)
        return out;
    for (const std::size_t index : byZ(layers.size(), [&](std::size_t i) { return layers[i].z; })) {
        const LayerPlacement &layer = layers[index];
        if (layer.sourceSize.width < 1 || layer.sourceSize.height < 1)
            continue;
        const LayerQuad quad = computeLayerQuad(layer);
        const geo::RectD &dest = quad.dest;
        if (dest.width <= 0.0)
            continue;
        for (const FoldBand &band : frame->bands) {
            if (!usable(band))
                continue;
            const double x0 = std::max(dest.x, band.source.x);
            const double x1 = std::min(band.source.x + band.source.width, dest.x + dest.width);
            if (x0 >= x1)
                continue;
            const FoldedPicture placed = placeInBand(*frame, band, x0, x1, dest.y, dest.height);
            FoldedLayerQuad folded;
            folded.layerIndex = static_cast<std::int32_t>(index);
            folded.x = placed.x;
            folded.y = placed.y;
            folded.width = placed.width;
            folded.height = placed.height;
            folded.uLeft = uAt(quad, x0);
            folded.uRight = uAt(quad, x1);
            folded.vTop = quad.vTop;
            folded.vBottom = quad.vBottom;
            folded.repeat = quad.repeat;
            folded.opacity = layer.opacity;
            out.push_back(folded);
        }
    }
    return out;
}

TransitionAxis transitionAxis(const TransitionPlacement &t)
{
    const LayerQuad a = unclippedQuad(t.outgoing);
    const LayerQuad b = unclippedQuad(t.incoming);
    TransitionAxis axis;
    if (transitions::isHorizontal(t.direction)) {
        const double sA = a.dest.width > 0.0 ? (a.uRight - a.uLeft) / a.dest.width : 0.0;
        const double sB = b.dest.width > 0.0 ? (b.uRight - b.uLeft) / b.dest.width : 0.0;
        if (t.incoming.fit == SourceFit::Repeat) {
            // A repeated picture moves by whole tiles, the other one along.
            axis.perTile = true;
            axis.kB = 1.0;
            axis.kA = sB > 0.0 ? sA / sB : 0.0;
        } else {
            axis.kA = sA * t.incoming.area.width;
            axis.kB = sB * t.incoming.area.width;
        }
        return axis;
    }
    const double height = t.incoming.area.height;
    axis.kA = a.dest.height > 0.0 ? height * (a.vBottom - a.vTop) / a.dest.height : 0.0;
    axis.kB = b.dest.height > 0.0 ? height * (b.vBottom - b.vTop) / b.dest.height : 0.0;
    return axis;
}

std::vector<FoldedTransitionQuad> computeFoldedTransitionQuads(std::span<const TransitionPlacement> transitions,
                                                               std::span<const FoldBand> bands, geo::SizeI raster,
                                                               double itemWidth, double itemHeight,
                                                               geo::SizeI canvas)
{
    std::vector<FoldedTransitionQuad> out;
    const std::optional<FoldFrame> frame = foldFrame(bands, raster, itemWidth, itemHeight, canvas);
    if (!frame)
        return out;
    for (const std::size_t index :
         byZ(transitions.size(), [&](std::size_t i) { return transitions[i].incoming.z; })) {
        const TransitionPlacement &t = transitions[index];
        const geo::RectD &area = t.incoming.area;
        if (area.width <= 0.0 || area.height <= 0.0)
            continue;
        double m = area.x;
        double h = area.x + area.width;
        if (clipSet(t.incoming.clip)) {
            m = std::max(m, t.incoming.clip.x);
            h = std::min(h, t.incoming.clip.x + t.incoming.clip.width);
        }
        if (m >= h)
            continue;
        const PictureSpan outgoing = pictureSpan(t.outgoing, area, m, h);
        const PictureSpan incoming = pictureSpan(t.incoming, area, m, h);
        const bool horizontal = transitions::isHorizontal(t.direction);
        for (const FoldBand &band : frame->bands) {
            if (!usable(band))
                continue;
            const double from = std::max(m, band.source.x);
            const double to = std::min(band.source.x + band.source.width, h);
            if (from >= to)
                continue;
            FoldedTransitionQuad folded;
            folded.layerIndex = static_cast<std::int32_t>(index);
            folded.outgoing = placeInBand(*frame, band, from, to, area.y, area.height);
            folded.incoming = folded.outgoing;
            const double shareFrom = (from - m) / (h - m);
            const double shareTo = (to - m) / (h - m);
            fillPicture(folded.outgoing, outgoing, shareFrom, shareTo);
            fillPicture(folded.incoming, incoming, shareFrom, shareTo);
            folded.uStart = horizontal ? (from - area.x) / area.width : 0.0;
            folded.uEnd = horizontal ? (to - area.x) / area.width : 1.0;
            folded.opacity = t.incoming.opacity;
            out.push_back(folded);
        }
    }
    return out;
}

} // namespace videoengine
