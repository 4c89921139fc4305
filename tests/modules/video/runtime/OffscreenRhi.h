#pragma once

#include <QByteArray>
#include <QImage>
#include <QtGui/private/qrhi_p.h>

#include <functional>
#include <memory>

class QOffscreenSurface;

// An OpenGL QRhi without a window (needs a display: the tests run under
// Xvfb), and sources drawn the way a compositor draws its slots: a picture
// rendered by a render pass into an RGBA8 render-target texture.
class OffscreenRhi
{
public:
    OffscreenRhi();
    ~OffscreenRhi();

    QRhi *rhi() const { return m_rhi.get(); }

    // Runs `record` inside one offscreen frame. OpenGL completes the frame's
    // readbacks when the frame ends.
    void frame(const std::function<void(QRhiCommandBuffer *)> &record);

    // A render-target texture of the image's size with the image drawn into
    // it by a render pass.
    std::unique_ptr<QRhiTexture> drawSlot(const QImage &image);

    // The texture's bytes as read back, in the graphics API's row order.
    QByteArray readBack(QRhiTexture *texture);

private:
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QRhi> m_rhi;
};

// Test pictures: a red band across the top eighth, eight colour bars, and a
// ramp across the bottom quarter whose neighbouring pixels differ. Band and
// region edges fall on even rows and columns.
QImage barsPicture(int width, int height);
