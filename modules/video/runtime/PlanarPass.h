#pragma once

#include "engine/programimage/PixelFormat.h"

#include <QSize>
#include <QtGui/private/qrhi_p.h>

#include <array>
#include <cstdint>
#include <memory>

namespace video::detail {

// Converts an RGBA8 texture into 4:2:0 on the GPU, scaled to the picture
// size. The packed variant (build, encode) draws the luma plane and then the
// chroma plane of PixelFormat 2 (interleaved Cb Cr) or 3 (a row's Cb, then
// its Cr) into one RGBA8 texture of stride ÷ 4 texels per row, whose bytes,
// read back, are exactly the frame's. The surface variant (buildSurface,
// encodeToSurface) draws an R8 luma and an RG8 chroma plane into render
// targets the caller supplies. Render thread only.
class PlanarPass
{
public:
    PlanarPass() = default;
    ~PlanarPass();
    PlanarPass(const PlanarPass &) = delete;
    PlanarPass &operator=(const PlanarPass &) = delete;

    // Fails for a width or height below 2 or odd, a format other than 2 and
    // 3, and when a resource or shader cannot be made (left released).
    bool build(QRhi *rhi, const QSize &size, programimage::PixelFormat format);
    // Fails as build does, and when R8 or RG8 cannot be rendered to.
    bool buildSurface(QRhi *rhi, const QSize &size);

    bool encode(QRhiCommandBuffer *cb, QRhiTexture *source);
    // `luma` and `chroma` must have been made with lumaPass() and
    // chromaPass() as their render pass descriptors.
    bool encodeToSurface(QRhiCommandBuffer *cb, QRhiTexture *source, QRhiTextureRenderTarget *luma,
                         QRhiTextureRenderTarget *chroma);

    bool bindSource(QRhiTexture *source);
    void uploadUniforms(QRhiResourceUpdateBatch *batch);
    void release();

    // The uniform block: picture (W, H, 1 when the framebuffer is Y-up, 0),
    // planes (1 for format 2 else 0, stride ÷ 4 (0 for surfaces), 0, 0).
    std::array<float, 8> uniformValues() const;

    QRhiTexture *packed() const { return m_packed.get(); }
    QRhiRenderPassDescriptor *lumaPass() const { return m_lumaPass.get(); }
    QRhiRenderPassDescriptor *chromaPass() const { return m_chromaPass.get(); }
    QRhiTexture *lumaTexture() const { return m_luma.get(); }
    QRhiTexture *chromaTexture() const { return m_chroma.get(); }
    QSize size() const { return m_size; }
    programimage::PixelFormat format() const { return m_format; }
    std::int32_t stride() const { return m_stride; }
    QSize packedSize() const { return m_packedSize; }
    std::int64_t totalBytes() const { return m_totalBytes; }

private:
    bool buildCommon(QRhi *rhi, QRhiTexture *placeholder);
    std::unique_ptr<QRhiGraphicsPipeline> makePipeline(const QShader &vertex, const QShader &fragment,
                                                       QRhiRenderPassDescriptor *pass);
    void recordPass(QRhiCommandBuffer *cb, QRhiRenderTarget *target, QRhiGraphicsPipeline *pipeline,
                    QRhiResourceUpdateBatch *batch);
    bool fail();

    QRhi *m_rhi = nullptr;
    QSize m_size;
    programimage::PixelFormat m_format = programimage::PixelFormat::Planar420A;
    std::int32_t m_stride = 0;
    QSize m_packedSize;
    std::int64_t m_totalBytes = 0;
    bool m_layoutValid = false;

    std::unique_ptr<QRhiTexture> m_packed;
    std::unique_ptr<QRhiTextureRenderTarget> m_packedTarget;
    std::unique_ptr<QRhiRenderPassDescriptor> m_packedPass;
    std::unique_ptr<QRhiGraphicsPipeline> m_packedPipeline;

    std::unique_ptr<QRhiShaderResourceBindings> m_bindings;
    std::unique_ptr<QRhiSampler> m_sampler;
    std::unique_ptr<QRhiBuffer> m_vertices;
    std::unique_ptr<QRhiBuffer> m_uniforms;
    QRhiTexture *m_boundSource = nullptr;
    bool m_packedUploaded = false;

    std::unique_ptr<QRhiTexture> m_luma;
    std::unique_ptr<QRhiTexture> m_chroma;
    std::unique_ptr<QRhiTextureRenderTarget> m_lumaTarget;
    std::unique_ptr<QRhiTextureRenderTarget> m_chromaTarget;
    std::unique_ptr<QRhiRenderPassDescriptor> m_lumaPass;
    std::unique_ptr<QRhiRenderPassDescriptor> m_chromaPass;
    std::unique_ptr<QRhiGraphicsPipeline> m_lumaPipeline;
    std::unique_ptr<QRhiGraphicsPipeline> m_chromaPipeline;
    bool m_surfaceUploaded = false;
};

} // namespace video::detail
