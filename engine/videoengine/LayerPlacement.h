#pragma once

#include "engine/geo/RectD.h"
#include "engine/geo/SizeI.h"
#include "engine/videoengine/SourceFit.h"

#include <cstdint>

namespace videoengine {

// One layer of a canvas: a picture shown in an area, fitted, possibly cut to
// a horizontal range and, when repeated, scrolling.
struct LayerPlacement
{
    geo::RectD area; // canvas coordinates
    // No clipping when both width and height are 0; otherwise only its
    // horizontal range applies.
    geo::RectD clip;
    SourceFit fit = SourceFit::Center;
    double opacity = 1.0;
    std::int32_t z = 0; // lower first
    double scrollPerMs = 0.0; // canvas units per millisecond
    geo::SizeI sourceSize; // the picture, in pixels
    std::int64_t elapsedMs = 0; // since the layer's picture started
};

// Where a layer's picture is drawn and which part of it shows there.
struct LayerQuad
{
    geo::RectD dest;
    double uLeft = 0.0;
    double uRight = 1.0;
    double vTop = 0.0;
    double vBottom = 1.0;
    bool repeat = false; // sample with horizontal wrap-around
};

LayerQuad computeLayerQuad(const LayerPlacement &placement);

// A canvas rectangle in the coordinates of an item that shows the whole
// canvas stretched into `item`; all zero for an empty canvas.
geo::RectD canvasRectToItem(geo::RectD rect, geo::RectD item, geo::SizeI canvas);

} // namespace videoengine
