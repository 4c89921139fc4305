#pragma once

// Flattens the video layers under an overlay area and the area's picture
// over them into one RGBA texture of the area's size, on the render thread.
#include "modules/video/runtime/LayerGeometry.h"

#include <QList>
#include <QSize>
#include <QtGui/private/qrhi_p.h>

#include <memory>
#include <utility>
#include <vector>

namespace video {

class YuvVideoMaterial;

class OverlayComposePass
{
public:
    // One draw's own uniforms and bindings, made once and reused.
    struct Draw
    {
        std::unique_ptr<QRhiBuffer> uniforms;
        std::unique_ptr<QRhiShaderResourceBindings> bindings;
    };

    // What does not depend on the target size, built once per RHI.
    struct Shared
    {
        QRhi *rhi = nullptr;
        std::unique_ptr<QRhiTexture> stubTexture;
        std::unique_ptr<QRhiTextureRenderTarget> stubTarget;
        std::unique_ptr<QRhiRenderPassDescriptor> renderPass;
        std::unique_ptr<QRhiSampler> clampSampler;
        std::unique_ptr<QRhiSampler> repeatSampler;
        std::unique_ptr<QRhiBuffer> corners;
        bool cornersUploaded = false;
        std::unique_ptr<QRhiBuffer> layoutUniforms;
        std::unique_ptr<QRhiShaderResourceBindings> yuvLayout;
        std::unique_ptr<QRhiShaderResourceBindings> rgbaLayout;
        std::unique_ptr<QRhiGraphicsPipeline> yuvPipeline;
        std::unique_ptr<QRhiGraphicsPipeline> rgbaPipeline;

        ~Shared();
        bool build(QRhi *rhi);
        bool buildPipeline(std::unique_ptr<QRhiGraphicsPipeline> &pipeline, QRhiShaderResourceBindings *layout,
                           const QShader &vertex, const QShader &fragment);
    };

    OverlayComposePass();
    ~OverlayComposePass();
    OverlayComposePass(const OverlayComposePass &) = delete;
    OverlayComposePass &operator=(const OverlayComposePass &) = delete;

    bool ensure(QRhi *rhi, const QSize &size);
    bool record(QRhiCommandBuffer *cb, const QList<std::pair<YuvVideoMaterial *, detail::LayerQuad>> &layers,
                QRhiTexture *overlay);
    void release();
    void shareResourcesOf(const OverlayComposePass &other);

    QRhiTexture *target() const { return m_target.get(); }
    QSize size() const { return m_size; }
    const std::shared_ptr<Shared> &shared() const { return m_shared; }

    static std::shared_ptr<Shared> sharedFor(QRhi *rhi);
    static int debugSharedBuildCount();

private:
    bool buildDraw(Draw &draw, bool twoTextures);

    std::shared_ptr<Shared> m_shared;
    QSize m_size{-1, -1};
    std::unique_ptr<QRhiTexture> m_target;
    std::unique_ptr<QRhiTextureRenderTarget> m_renderTarget;
    std::vector<Draw> m_draws;
    Draw m_overlayDraw;
};

} // namespace video
