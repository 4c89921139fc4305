#pragma once

#include "engine/videoengine/FoldQuads.h"
#include "modules/outputs/models/MappingQuad.h"
#include "modules/video/runtime/CanvasLayer.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

// The renderer's geometry records and their adapters to the video engine's
// placement maths: the adapters only copy fields, filter and re-key.
namespace video::detail {

// Where one layer's picture lands and which part of it shows there.
struct LayerQuad
{
    QRectF rect;
    double uMin = 0.0;
    double uMax = 1.0;
    double vMin = 0.0;
    double vMax = 1.0;
    bool repeat = false; // texture coordinates beyond 0..1 wrap
};

// One slice of a layer on the output raster, in item coordinates.
struct FoldedLayerQuad
{
    QString source;
    QRectF rect;
    double uMin = 0.0;
    double uMax = 1.0;
    double vMin = 0.0;
    double vMax = 1.0;
    bool repeat = false;
    double opacity = 1.0;
};

// One running transition of one area.
struct TransitionPair
{
    CanvasLayer incoming; // carries the transition
    CanvasLayer outgoing;
    QSize incomingSize;
    QSize outgoingSize;
    qint64 incomingClock = 0;
    qint64 outgoingClock = 0;
};

// One slice of a transition on the output raster.
struct FoldedTransitionQuad
{
    int pair = 0;
    LayerQuad outgoingQuad;
    LayerQuad incomingQuad; // the slice's vertices lie on its rect
    double axisStart = 0.0;
    double axisEnd = 1.0;
    double opacity = 1.0;
};

videoengine::TransitionAxis transitionAxis(const TransitionPair &pair);
LayerQuad computeLayerQuad(const CanvasLayer &layer, QSize sourceSize, qint64 clock);
QRectF canvasRectToItem(QRectF rect, QRectF itemRect, QSize canvasSize);

// Layers whose source has no known picture size take no part.
QList<FoldedLayerQuad> computeFoldedLayerQuads(const QList<CanvasLayer> &layers,
                                               const QHash<QString, QSize> &sourceSizes,
                                               const QHash<QString, qint64> &clocks,
                                               const QList<MappingQuad> &mapping, QSize rasterSize,
                                               double itemWidth, double itemHeight, QSize canvasSize);
QList<FoldedTransitionQuad> computeFoldedTransitionQuads(const QList<TransitionPair> &pairs,
                                                         const QList<MappingQuad> &mapping, QSize rasterSize,
                                                         double itemWidth, double itemHeight, QSize canvasSize);

} // namespace video::detail
