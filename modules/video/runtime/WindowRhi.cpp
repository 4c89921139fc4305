#include "modules/video/runtime/WindowRhi.h"

#include <QtGui/private/qrhi_p.h>

#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGRendererInterface>

namespace video::detail {

QRhi *windowRhi(QQuickWindow *window)
{
    QSGRendererInterface *ri = window ? window->rendererInterface() : nullptr;
    return ri ? static_cast<QRhi *>(ri->getResource(window, QSGRendererInterface::RhiResource)) : nullptr;
}

QRhiCommandBuffer *windowCommandBuffer(QQuickWindow *window)
{
    QSGRendererInterface *ri = window ? window->rendererInterface() : nullptr;
    if (!ri)
        return nullptr;
    if (auto *cb = static_cast<QRhiCommandBuffer *>(
            ri->getResource(window, QSGRendererInterface::RhiRedirectCommandBuffer)))
        return cb;
    auto *swapChain = static_cast<QRhiSwapChain *>(ri->getResource(window, QSGRendererInterface::RhiSwapchainResource));
    return swapChain ? swapChain->currentFrameCommandBuffer() : nullptr;
}

} // namespace video::detail
