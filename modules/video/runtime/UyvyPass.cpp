#include "modules/video/runtime/UyvyPass.h"

#include "modules/video/runtime/ProgramPassQuad.h"
#include "modules/video/runtime/VideoGpuLogging.h"

namespace video::detail {

UyvyPass::~UyvyPass()
{
    release();
}

void UyvyPass::release()
{
    // Dependants first: the pipeline and bindings refer to the rest.
    m_pipeline.reset();
    m_bindings.reset();
    m_renderTarget.reset();
    m_renderPass.reset();
    m_target.reset();
    m_sampler.reset();
    m_vertices.reset();
    m_uniforms.reset();
    m_rhi = nullptr;
    m_size = QSize(-1, -1);
    m_boundSource = nullptr;
    m_uploaded = false;
}

bool UyvyPass::build(QRhi *rhi, const QSize &size)
{
    release();
    if (!rhi || size.width() <= 0 || size.width() % 2 != 0 || size.height() <= 0)
        return false;
    m_rhi = rhi;
    m_size = size;

    const auto fail = [this] {
        release();
        return false;
    };
    m_target.reset(rhi->newTexture(QRhiTexture::RGBA8, QSize(size.width() / 2, size.height()), 1,
                                   QRhiTexture::RenderTarget));
    if (!m_target->create())
        return fail();
    m_renderTarget.reset(rhi->newTextureRenderTarget({m_target.get()}));
    m_renderPass.reset(m_renderTarget->newCompatibleRenderPassDescriptor());
    m_renderTarget->setRenderPassDescriptor(m_renderPass.get());
    if (!m_renderTarget->create())
        return fail();

    m_sampler.reset(rhi->newSampler(QRhiSampler::Nearest, QRhiSampler::Nearest, QRhiSampler::None,
                                    QRhiSampler::ClampToEdge, QRhiSampler::ClampToEdge));
    m_vertices.reset(rhi->newBuffer(QRhiBuffer::Immutable, QRhiBuffer::VertexBuffer, sizeof(kQuad)));
    m_uniforms.reset(rhi->newBuffer(QRhiBuffer::Dynamic, QRhiBuffer::UniformBuffer, 16));
    if (!m_sampler->create() || !m_vertices->create() || !m_uniforms->create())
        return fail();
    m_uploaded = false;

    const QShader vertex = loadShader(QStringLiteral(":/program/shaders/uyvy.vert.qsb"));
    const QShader fragment = loadShader(QStringLiteral(":/program/shaders/uyvy.frag.qsb"));
    if (!vertex.isValid() || !fragment.isValid()) {
        qCWarning(lcAvCompositor) << "UYVY shaders missing; staying on the RGBA readback path";
        return fail();
    }

    m_bindings.reset(rhi->newShaderResourceBindings());
    m_bindings->setBindings(
        {QRhiShaderResourceBinding::uniformBuffer(0, QRhiShaderResourceBinding::FragmentStage, m_uniforms.get()),
         QRhiShaderResourceBinding::sampledTexture(1, QRhiShaderResourceBinding::FragmentStage, m_target.get(),
                                                   m_sampler.get())});
    if (!m_bindings->create())
        return fail();

    m_pipeline.reset(rhi->newGraphicsPipeline());
    m_pipeline->setShaderStages({{QRhiShaderStage::Vertex, vertex}, {QRhiShaderStage::Fragment, fragment}});
    m_pipeline->setVertexInputLayout(quadInputLayout());
    m_pipeline->setShaderResourceBindings(m_bindings.get());
    m_pipeline->setRenderPassDescriptor(m_renderPass.get());
    m_pipeline->setDepthTest(false);
    m_pipeline->setDepthWrite(false);
    m_pipeline->setTopology(QRhiGraphicsPipeline::Triangles);
    if (!m_pipeline->create())
        return fail();
    return true;
}

bool UyvyPass::bindSource(QRhiTexture *source)
{
    if (source == m_boundSource)
        return true;
    bindUniformsAndSource(m_bindings.get(), m_uniforms.get(), source, m_sampler.get());
    m_boundSource = source;
    return true;
}

bool UyvyPass::encode(QRhiCommandBuffer *cb, QRhiTexture *source)
{
    if (!m_renderTarget || !source || !cb || !m_pipeline)
        return false;
    bindSource(source);
    QRhiResourceUpdateBatch *batch = m_rhi->nextResourceUpdateBatch();
    if (!m_uploaded) {
        const float texel[4] = {1.0f / float(m_size.width()), 0.f, 0.f, 0.f};
        batch->uploadStaticBuffer(m_vertices.get(), kQuad);
        batch->updateDynamicBuffer(m_uniforms.get(), 0, sizeof(texel), texel);
        m_uploaded = true;
    }
    cb->beginPass(m_renderTarget.get(), QColor(), {1.0f, 0}, batch);
    cb->setGraphicsPipeline(m_pipeline.get());
    const QSize pixels = m_target->pixelSize();
    cb->setViewport({0, 0, float(pixels.width()), float(pixels.height())});
    cb->setShaderResources(m_bindings.get());
    const QRhiCommandBuffer::VertexInput input(m_vertices.get(), 0);
    cb->setVertexInput(0, 1, &input);
    cb->draw(6);
    cb->endPass();
    return true;
}

} // namespace video::detail
