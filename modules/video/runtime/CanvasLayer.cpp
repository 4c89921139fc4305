#include "modules/video/runtime/CanvasLayer.h"

#include <algorithm>

namespace video {

CanvasLayer overlayLayer(const QString &source, const QRectF &area, const QString &areaKey,
                         const QList<CanvasLayer> &backdrop)
{
    CanvasLayer layer;
    layer.source = source;
    layer.area = area;
    layer.fit = 2;
    layer.opacity = 1.0;
    layer.areaKey = areaKey;
    layer.kind = CanvasLayer::OverlayPicture;
    for (const CanvasLayer &under : backdrop) {
        layer.z = layer.backdrop.isEmpty() ? under.z : std::max(layer.z, under.z);
        layer.backdrop.append({under.source, under.area, under.clip, under.fit, under.opacity, under.scroll});
    }
    return layer;
}

} // namespace video
