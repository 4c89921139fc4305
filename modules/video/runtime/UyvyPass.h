#pragma once

#include <QSize>
#include <QtGui/private/qrhi_p.h>

#include <memory>

namespace video::detail {

// Converts an RGBA8 texture into packed UYVY 4:2:2 on the GPU: one RGBA8
// texel of the target holds U, Y0, V, Y1 of a pixel pair, so the target is
// half the picture's width and its bytes, read back, are the frame's bytes.
// Built once for a size; recorded into the frame on the render thread.
class UyvyPass
{
public:
    UyvyPass() = default;
    ~UyvyPass();
    UyvyPass(const UyvyPass &) = delete;
    UyvyPass &operator=(const UyvyPass &) = delete;

    // Fails for an odd or non-positive width, a non-positive height, and
    // when a resource or a shader cannot be made; a failed build leaves the
    // pass released.
    bool build(QRhi *rhi, const QSize &size);

    // Records the conversion of `source` into target(); false (nothing
    // recorded) when unbuilt or given null.
    bool encode(QRhiCommandBuffer *cb, QRhiTexture *source);

    bool bindSource(QRhiTexture *source);
    void release();

    QRhiTexture *target() const { return m_target.get(); }
    QSize size() const { return m_size; }

private:
    QRhi *m_rhi = nullptr;
    QSize m_size{-1, -1};
    std::unique_ptr<QRhiTexture> m_target;
    std::unique_ptr<QRhiTextureRenderTarget> m_renderTarget;
    std::unique_ptr<QRhiRenderPassDescriptor> m_renderPass;
    std::unique_ptr<QRhiGraphicsPipeline> m_pipeline;
    std::unique_ptr<QRhiShaderResourceBindings> m_bindings;
    std::unique_ptr<QRhiSampler> m_sampler;
    std::unique_ptr<QRhiBuffer> m_vertices;
    std::unique_ptr<QRhiBuffer> m_uniforms;
    QRhiTexture *m_boundSource = nullptr;
    bool m_uploaded = false;
};

} // namespace video::detail
