#pragma once

#include "engine/geo/RectD.h"
#include "engine/geo/SizeI.h"
#include "engine/transitions/TransitionSpec.h"
#include "engine/videoengine/LayerPlacement.h"

#include <cstdint>
#include <span>
#include <vector>

namespace videoengine {

// One band of an LED fold: a slice of the canvas strip and where it lies on
// the sending card's raster.
struct FoldBand
{
    geo::RectD source;
    geo::RectD target;
};

// A layer's share of one band, in item coordinates.
struct FoldedLayerQuad
{
    std::int32_t layerIndex = 0;
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    double uLeft = 0.0;
    double uRight = 1.0;
    double vTop = 0.0;
    double vBottom = 1.0;
    bool repeat = false;
    double opacity = 1.0;
};

// A running picture transition: the picture it brings in and the one it
// takes away.
struct TransitionPlacement
{
    LayerPlacement incoming;
    LayerPlacement outgoing;
    transitions::TransitionSpec::Direction direction = transitions::TransitionSpec::LeftToRight;
};

// How far, in each picture's own texture coordinates, a push across the
// whole incoming area moves it: A the outgoing picture, B the incoming one.
// With `perTile` the move counts in tiles of a repeated incoming picture.
struct TransitionAxis
{
    bool perTile = false;
    double kA = 0.0;
    double kB = 0.0;
};

// One picture's part of a folded transition quad; texture coordinates of −1
// mean the picture shows nothing there.
struct FoldedPicture
{
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    double uLeft = 0.0;
    double uRight = 1.0;
    double vTop = 0.0;
    double vBottom = 1.0;
    bool repeat = false;
};

// A transition's share of one band. Both pictures share the rectangle;
// uStart .. uEnd is where that share lies across the transition.
struct FoldedTransitionQuad
{
    std::int32_t layerIndex = 0;
    FoldedPicture outgoing;
    FoldedPicture incoming;
    double uStart = 0.0;
    double uEnd = 1.0;
    double opacity = 1.0;
};

// The layers cut into the fold's bands, the raster fitted into the item and
// centred, in ascending z (input order among equals). Without bands, or
// without a raster, the whole canvas is one band.
std::vector<FoldedLayerQuad> computeFoldedLayerQuads(std::span<const LayerPlacement> layers,
                                                     std::span<const FoldBand> bands, geo::SizeI raster,
                                                     double itemWidth, double itemHeight, geo::SizeI canvas);

TransitionAxis transitionAxis(const TransitionPlacement &transition);

// Running transitions cut into the bands like layers, over the incoming
// area (narrowed to its clip).
std::vector<FoldedTransitionQuad> computeFoldedTransitionQuads(std::span<const TransitionPlacement> transitions,
                                                               std::span<const FoldBand> bands, geo::SizeI raster,
                                                               double itemWidth, double itemHeight,
                                                               geo::SizeI canvas);

} // namespace videoengine
