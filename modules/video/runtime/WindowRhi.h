#pragma once

class QQuickWindow;
class QRhi;
class QRhiCommandBuffer;

namespace video::detail {

// The graphics objects of a Qt Quick window's scene graph, or null when the
// window has none yet (not exposed, or another graphics backend).
QRhi *windowRhi(QQuickWindow *window);
// The command buffer of the frame being rendered: the redirected one of an
// offscreen render, else the swap chain's current one. Render thread only.
QRhiCommandBuffer *windowCommandBuffer(QQuickWindow *window);

} // namespace video::detail
