#include "engine/videoengine/LayerPlacement.h"

#include <algorithm>
#include <cmath>

namespace videoengine {

namespace {

void applyClip(LayerQuad &quad, const geo::RectD &clip)
{
    if (clip.width == 0.0 && clip.height == 0.0)
        return;
    const geo::RectD dest = quad.dest;
    const double x0 = std::max(dest.x, clip.x);
    const double x1 = std::min(clip.x + clip.width, dest.x + dest.width);
    if (x0 >= x1) {
        quad.dest = {};
        return;
    }
    // The texture range follows the cut, so what remains is not squeezed.
    const double span = quad.uRight - quad.uLeft;
    const double uLeft = quad.uLeft;
    quad.uLeft = uLeft + (x0 - dest.x) / dest.width * span;
    quad.uRight = uLeft + (x1 - dest.x) / dest.width * span;
    quad.dest.x = x0;
    quad.dest.width = x1 - x0;
}

} // namespace

LayerQuad computeLayerQuad(const LayerPlacement &p)
{
    LayerQuad quad;
    const geo::RectD &area = p.area;
    if (p.sourceSize.height < 1 || area.height <= 0.0) {
        quad.dest = area;
        return quad;
    }
    const double a = static_cast<double>(p.sourceSize.width) / static_cast<double>(p.sourceSize.height);
    const double areaAspect = area.width / area.height;
    switch (p.fit) {
    case SourceFit::Center: {
        double width = area.width;
        double height = area.height;
        if (a < areaAspect)
            width = area.height * a;
        else
            height = a > 0.0 ? area.width / a : area.height;
        quad.dest = {area.x + (area.width - width) / 2.0, area.y + (area.height - height) / 2.0, width, height};
        break;
    }
    case SourceFit::Repeat: {
        quad.dest = area;
        // Whole picture widths across the area; a picture wider than the
        // area is shown once.
        const double n = a > 0.0 && areaAspect / a > 1.0 ? areaAspect / a : 1.0;
        const double tileWidth = area.width / n;
        const double c = (tileWidth > 0.0 ? p.scrollPerMs / tileWidth : 0.0) * static_cast<double>(p.elapsedMs);
        const double s = c - std::trunc(c);
        quad.uLeft = s;
        quad.uRight = n + s;
        quad.repeat = p.scrollPerMs != 0.0 || n > 1.0001;
        break;
    }
    case SourceFit::Stretch:
    default:
        quad.dest = area;
        break;
    }
    applyClip(quad, p.clip);
    return quad;
}

geo::RectD canvasRectToItem(geo::RectD rect, geo::RectD item, geo::SizeI canvas)
{
    if (canvas.width < 1 || canvas.height < 1)
        return {};
    const double sx = item.width / canvas.width;
    const double sy = item.height / canvas.height;
    return {item.x + rect.x * sx, item.y + rect.y * sy, rect.width * sx, rect.height * sy};
}

} // namespace videoengine
