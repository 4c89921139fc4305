#include "modules/video/runtime/PlanarPass.h"

#include "modules/video/runtime/ProgramPassQuad.h"
#include "modules/video/runtime/VideoGpuLogging.h"

#include <cmath>

namespace video::detail {
namespace {

bool usableSize(const QSize &size)
{
    return size.width() >= 2 && size.height() >= 2 && size.width() % 2 == 0 && size.height() % 2 == 0;
}

// Renders into `texture` through a render target of its own.
bool makeTarget(QRhi *rhi, QRhiTexture *texture, std::unique_ptr<QRhiTextureRenderTarget> &target,
                std::unique_ptr<QRhiRenderPassDescriptor> &pass)
{
    target.reset(rhi->newTextureRenderTarget({texture}));
    pass.reset(target->newCompatibleRenderPassDescriptor());
    target->setRenderPassDescriptor(pass.get());
    return target->create();
}

} // namespace

PlanarPass::~PlanarPass()
{
    release();
}

void PlanarPass::release()
{
    m_packedPipeline.reset();
    m_lumaPipeline.reset();
    m_chromaPipeline.reset();
    m_bindings.reset();
    m_packedTarget.reset();
    m_lumaTarget.reset();
    m_chromaTarget.reset();
    m_packedPass.reset();
    m_lumaPass.reset();
    m_chromaPass.reset();
    m_packed.reset();
    m_luma.reset();
    m_chroma.reset();
    m_sampler.reset();
    m_vertices.reset();
    m_uniforms.reset();
    m_rhi = nullptr;
    m_size = QSize();
    m_format = programimage::PixelFormat::Planar420A;
    m_stride = 0;
    m_packedSize = QSize();
    m_totalBytes = 0;
    m_layoutValid = false;
    m_boundSource = nullptr;
    m_packedUploaded = false;
    m_surfaceUploaded = false;
}

bool PlanarPass::fail()
{
    release();
    return false;
}

bool PlanarPass::build(QRhi *rhi, const QSize &size, programimage::PixelFormat format)
{
    release();
    if (!rhi || !usableSize(size)
        || (format != programimage::PixelFormat::Planar420A && format != programimage::PixelFormat::Planar420B))
        return false;

    const int stride = (size.width() + 7) & ~7;
    m_rhi = rhi;
    m_size = size;
    m_format = format;
    m_stride = stride;
    m_packedSize = QSize(stride / 4, size.height() + size.height() / 2);
    m_totalBytes = std::int64_t(stride) * size.height() * 3 / 2;
    m_layoutValid = true;

    m_packed.reset(rhi->newTexture(QRhiTexture::RGBA8, m_packedSize, 1, QRhiTexture::RenderTarget));
    if (!m_packed->create() || !makeTarget(rhi, m_packed.get(), m_packedTarget, m_packedPass))
        return fail();
    if (!buildCommon(rhi, m_packed.get()))
        return fail();

    const QShader vertex = loadShader(QStringLiteral(":/program/shaders/uyvy.vert.qsb"));
    const QShader fragment = loadShader(QStringLiteral(":/program/shaders/planar_packed.frag.qsb"));
    if (!vertex.isValid() || !fragment.isValid()) {
        qCWarning(lcAvCompositor) << "planar shaders missing; no preview conversion";
        return fail();
    }
    m_packedPipeline = makePipeline(vertex, fragment, m_packedPass.get());
    if (!m_packedTarget || !m_packedPipeline)
        return fail();
    return true;
}

bool PlanarPass::buildSurface(QRhi *rhi, const QSize &size)
{
    release();
    if (!rhi || !usableSize(size) || !rhi->isTextureFormatSupported(QRhiTexture::R8, QRhiTexture::RenderTarget)
        || !rhi->isTextureFormatSupported(QRhiTexture::RG8, QRhiTexture::RenderTarget))
        return false;
    m_rhi = rhi;
    m_size = size;
    m_format = programimage::PixelFormat::Planar420A;
    m_packedSize = QSize(0, 0);
    m_layoutValid = true;

    m_luma.reset(rhi->newTexture(QRhiTexture::R8, size, 1, QRhiTexture::RenderTarget));
    const QSize chromaSize(int(std::lround(size.width() * 0.5)), int(std::lround(size.height() * 0.5)));
    m_chroma.reset(rhi->newTexture(QRhiTexture::RG8, chromaSize, 1, QRhiTexture::RenderTarget));
    if (!m_luma->create() || !m_chroma->create())
        return fail();
    if (!buildCommon(rhi, m_luma.get()) || !makeTarget(rhi, m_luma.get(), m_lumaTarget, m_lumaPass)
        || !makeTarget(rhi, m_chroma.get(), m_chromaTarget, m_chromaPass))
        return fail();

    const QShader vertex = loadShader(QStringLiteral(":/program/shaders/uyvy.vert.qsb"));
    const QShader luma = loadShader(QStringLiteral(":/program/shaders/planar_luma.frag.qsb"));
    const QShader chroma = loadShader(QStringLiteral(":/program/shaders/planar_chroma.frag.qsb"));
    if (!vertex.isValid() || !luma.isValid() || !chroma.isValid()) {
        qCWarning(lcAvCompositor) << "planar surface shaders missing";
        return fail();
    }
    m_lumaPipeline = makePipeline(vertex, luma, m_lumaPass.get());
    m_chromaPipeline = makePipeline(vertex, chroma, m_chromaPass.get());
    if (!m_lumaPipeline || !m_chromaPipeline)
        return fail();
    return true;
}

bool PlanarPass::buildCommon(QRhi *rhi, QRhiTexture *placeholder)
{
    m_sampler.reset(rhi->newSampler(QRhiSampler::Linear, QRhiSampler::Linear, QRhiSampler::None,
                                    QRhiSampler::ClampToEdge, QRhiSampler::ClampToEdge));
    m_vertices.reset(rhi->newBuffer(QRhiBuffer::Immutable, QRhiBuffer::VertexBuffer, sizeof(kQuad)));
    m_uniforms.reset(rhi->newBuffer(QRhiBuffer::Dynamic, QRhiBuffer::UniformBuffer, 32));
    if (!m_sampler->create() || !m_vertices->create() || !m_uniforms->create())
        return false;
    m_packedUploaded = false;
    m_surfaceUploaded = false;
    m_bindings.reset(rhi->newShaderResourceBindings());
    m_bindings->setBindings(
        {QRhiShaderResourceBinding::uniformBuffer(0, QRhiShaderResourceBinding::FragmentStage, m_uniforms.get()),
         QRhiShaderResourceBinding::sampledTexture(1, QRhiShaderResourceBinding::FragmentStage, placeholder,
                                                   m_sampler.get())});
    return m_bindings->create();
}

std::unique_ptr<QRhiGraphicsPipeline> PlanarPass::makePipeline(const QShader &vertex, const QShader &fragment,
                                                               QRhiRenderPassDescriptor *pass)
{
    std::unique_ptr<QRhiGraphicsPipeline> pipeline(m_rhi->newGraphicsPipeline());
    pipeline->setShaderStages({{QRhiShaderStage::Vertex, vertex}, {QRhiShaderStage::Fragment, fragment}});
    pipeline->setVertexInputLayout(quadInputLayout());
    pipeline->setShaderResourceBindings(m_bindings.get());
    pipeline->setRenderPassDescriptor(pass);
    pipeline->setDepthTest(false);
    pipeline->setDepthWrite(false);
    pipeline->setTopology(QRhiGraphicsPipeline::Triangles);
    if (!pipeline->create())
        return nullptr;
    return pipeline;
}

std::array<float, 8> PlanarPass::uniformValues() const
{
    const bool yUp = m_rhi && m_rhi->isYUpInFramebuffer();
    const bool packedVariant = !m_packedSize.isEmpty();
    return {float(m_size.width()),
            float(m_size.height()),
            yUp ? 1.0f : 0.0f,
            0.0f,
            m_format == programimage::PixelFormat::Planar420A ? 1.0f : 0.0f,
            packedVariant ? float(m_stride / 4) : 0.0f,
            0.0f,
            0.0f};
}

void PlanarPass::uploadUniforms(QRhiResourceUpdateBatch *batch)
{
    const std::array<float, 8> values = uniformValues();
    batch->uploadStaticBuffer(m_vertices.get(), kQuad);
    batch->updateDynamicBuffer(m_uniforms.get(), 0, sizeof(values), values.data());
}

bool PlanarPass::bindSource(QRhiTexture *source)
{
    if (source == m_boundSource)
        return true;
    bindUniformsAndSource(m_bindings.get(), m_uniforms.get(), source, m_sampler.get());
    m_boundSource = source;
    return true;
}

void PlanarPass::recordPass(QRhiCommandBuffer *cb, QRhiRenderTarget *target, QRhiGraphicsPipeline *pipeline,
                            QRhiResourceUpdateBatch *batch)
{
    cb->beginPass(target, QColor(), {1.0f, 0}, batch);
    cb->setGraphicsPipeline(pipeline);
    const QSize pixels = target->pixelSize();
    cb->setViewport({0, 0, float(pixels.width()), float(pixels.height())});
    cb->setShaderResources(m_bindings.get());
    const QRhiCommandBuffer::VertexInput input(m_vertices.get(), 0);
    cb->setVertexInput(0, 1, &input);
    cb->draw(6);
    cb->endPass();
}

bool PlanarPass::encode(QRhiCommandBuffer *cb, QRhiTexture *source)
{
    if (!m_packedTarget || !source || !cb || !m_packedPipeline)
        return false;
    bindSource(source);
    QRhiResourceUpdateBatch *batch = m_rhi->nextResourceUpdateBatch();
    if (!m_packedUploaded) {
        uploadUniforms(batch);
        m_packedUploaded = true;
    }
    recordPass(cb, m_packedTarget.get(), m_packedPipeline.get(), batch);
    return true;
}

bool PlanarPass::encodeToSurface(QRhiCommandBuffer *cb, QRhiTexture *source, QRhiTextureRenderTarget *luma,
                                 QRhiTextureRenderTarget *chroma)
{
    if (!m_lumaPipeline || !m_chromaPipeline || !luma || !chroma || !source || !cb)
        return false;
    bindSource(source);
    QRhiResourceUpdateBatch *batch = m_rhi->nextResourceUpdateBatch();
    if (!m_surfaceUploaded) {
        uploadUniforms(batch);
        m_surfaceUploaded = true;
    }
    recordPass(cb, luma, m_lumaPipeline.get(), batch);
    recordPass(cb, chroma, m_chromaPipeline.get(), nullptr);
    return true;
}

} // namespace video::detail
