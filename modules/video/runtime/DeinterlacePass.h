#pragma once

#include "engine/codec/FieldScan.h"

#include <QSize>
#include <QtGui/private/qrhi_p.h>

#include <array>
#include <memory>

namespace video {

// The GPU side of field deinterlacing: a history of the last two frames
// (luma and chroma at full frame height) and an output pair, filled by small
// full-target passes recorded into the frame's command buffer. Render thread
// only.
class DeinterlacePass
{
public:
    struct Planes
    {
        std::unique_ptr<QRhiTexture> luma;
        std::unique_ptr<QRhiTexture> chroma;
        std::unique_ptr<QRhiTextureRenderTarget> lumaTarget;
        std::unique_ptr<QRhiTextureRenderTarget> chromaTarget;
    };

    struct Stage
    {
        std::unique_ptr<QRhiBuffer> uniforms;
        std::unique_ptr<QRhiShaderResourceBindings> bindings;
        std::unique_ptr<QRhiGraphicsPipeline> pipeline;
    };

    DeinterlacePass() = default;
    ~DeinterlacePass();
    DeinterlacePass(const DeinterlacePass &) = delete;
    DeinterlacePass &operator=(const DeinterlacePass &) = delete;

    // Builds (or keeps) the resources for frames of `size`; 16-bit history
    // and output when asked for and renderable. False for a frame below
    // 2 × 2 or when a resource or shader cannot be made.
    bool ensure(QRhi *rhi, QSize size, bool want16);
    void release();
    void resetHistory();

    // Copies a frame into the older history slot, expanding 4:2:0 chroma
    // field by field (`chromaHalf`).
    bool ingest(QRhiCommandBuffer *cb, QRhiTexture *luma, QRhiTexture *chroma, bool chromaHalf);
    // Builds the picture of one field (parity 0 keeps the even rows) into
    // the output planes.
    bool render(QRhiCommandBuffer *cb, int field, codec::FieldScan::Mode mode);

    QRhiTexture *outputLuma() const { return m_output.luma.get(); }
    QRhiTexture *outputChroma() const { return m_output.chroma.get(); }
    bool use16() const { return m_use16; }
    QSize size() const { return m_size; }
    int ingested() const { return m_ingested; }

private:
    enum StageIndex { IngestLuma = 0, IngestChroma = 1, DeinterlaceLuma = 2, DeinterlaceChroma = 3 };

    bool buildPlanes(Planes &planes);
    bool buildStage(Stage &stage, const QShader &fragment, QRhiRenderPassDescriptor *pass, int textures);
    void bind(Stage &stage, std::initializer_list<QRhiTexture *> textures);
    void draw(QRhiCommandBuffer *cb, QRhiTextureRenderTarget *target, Stage &stage, const float uniforms[12]);

    QRhi *m_rhi = nullptr;
    QSize m_size{-1, -1};
    bool m_use16 = false;
    std::array<Planes, 2> m_history;
    Planes m_output;
    std::unique_ptr<QRhiRenderPassDescriptor> m_lumaPass;
    std::unique_ptr<QRhiRenderPassDescriptor> m_chromaPass;
    std::unique_ptr<QRhiSampler> m_sampler;
    std::unique_ptr<QRhiBuffer> m_vertices;
    std::array<Stage, 4> m_stages;
    float m_quad[24] = {};
    int m_newestSlot = 1;
    int m_ingested = 0;
    bool m_vertexUploaded = false;
};

} // namespace video
