#pragma once

#include "engine/transitions/LayerAnimation.h"
#include "engine/transitions/TransitionSpec.h"

#include <QList>
#include <QRectF>
#include <QString>

namespace video {

// A video layer composed under an overlay picture.
struct BackdropLayer
{
    QString source;
    QRectF area;
    QRectF clip;
    qint32 fit = 0;
    double opacity = 1.0;
    double scroll = 0.0;

    bool operator==(const BackdropLayer &) const = default;
};

// One layer a canvas renderer draws. Copies share the backdrop list.
struct CanvasLayer
{
    enum Kind : qint32 { Video = 0, OverlayPicture = 1 };

    QString source;  // frame queue key of a video layer, picture key of an overlay
    QRectF area;     // canvas pixels
    QRectF clip;     // no clip when width and height are 0
    qint32 fit = 0;  // 1 repeats and scrolls, 2 fills, anything else fits inside
    double opacity = 1.0;
    qint32 z = 0;
    double scroll = 0.0;
    QString fromSource; // the content replaced when switching in; empty: no transition
    transitions::TransitionSpec transition;
    qint64 switchAtNs = 0; // media ns; 0 or less: at once
    QString areaKey;       // empty for a keyless layer
    qint32 kind = Video;
    QList<BackdropLayer> backdrop;

    bool operator==(const CanvasLayer &) const = default;
};

// One switch of an overlay lane.
struct LaneSwitch
{
    QString lane;
    QString content; // empty clears the lane
    QRectF rect;
    qint32 z = 0;
    transitions::LayerAnimation enter;
    transitions::LayerAnimation exit;
    qint64 atNs = 0;
};

// The layer of an overlay area: its picture, filling the area, over the
// given video layers.
CanvasLayer overlayLayer(const QString &source, const QRectF &area, const QString &areaKey,
                         const QList<CanvasLayer> &backdrop);

} // namespace video
