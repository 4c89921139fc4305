#include "modules/video/config/CanvasLegs.h"

const LegTable kCanvasLegs{
    QStringLiteral("canvas_leg"),
    QStringLiteral("canvas_id"),
    QStringLiteral("canvases"),
};
