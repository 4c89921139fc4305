#include "modules/video/runtime/DeinterlacePass.h"

#include "modules/video/runtime/ProgramPassQuad.h"
#include "modules/video/runtime/RenderLogging.h"

namespace video {
namespace {

constexpr int kUniformBytes = 48;
constexpr float kStaticBelow = 6.0f / 255.0f;
constexpr float kMovingAbove = 18.0f / 255.0f;

} // namespace

DeinterlacePass::~DeinterlacePass()
{
    release();
}

void DeinterlacePass::release()
{
    for (Stage &stage : m_stages)
        stage = {};
    m_vertices.reset();
    m_sampler.reset();
    // Render targets before their textures and pass descriptors.
    for (Planes &planes : m_history)
        planes = {};
    m_output = {};
    m_lumaPass.reset();
    m_chromaPass.reset();
    m_rhi = nullptr;
    m_size = QSize(-1, -1);
    m_newestSlot = 1;
    m_ingested = 0;
    m_vertexUploaded = false;
}

void DeinterlacePass::resetHistory()
{
    m_newestSlot = 1;
    m_ingested = 0;
}

bool DeinterlacePass::buildPlanes(Planes &planes)
{
    const QSize chromaSize(m_size.width() / 2, m_size.height());
    planes.luma.reset(m_rhi->newTexture(m_use16 ? QRhiTexture::R16 : QRhiTexture::R8, m_size, 1,
                                        QRhiTexture::RenderTarget));
    planes.chroma.reset(m_rhi->newTexture(m_use16 ? QRhiTexture::RG16 : QRhiTexture::RG8, chromaSize, 1,
                                          QRhiTexture::RenderTarget));
    if (!planes.luma->create() || !planes.chroma->create())
        return false;
    planes.lumaTarget.reset(m_rhi->newTextureRenderTarget({planes.luma.get()}));
    planes.chromaTarget.reset(m_rhi->newTextureRenderTarget({planes.chroma.get()}));
    if (!m_lumaPass) {
        m_lumaPass.reset(planes.lumaTarget->newCompatibleRenderPassDescriptor());
        m_chromaPass.reset(planes.chromaTarget->newCompatibleRenderPassDescriptor());
    }
    planes.lumaTarget->setRenderPassDescriptor(m_lumaPass.get());
    planes.chromaTarget->setRenderPassDescriptor(m_chromaPass.get());
    return planes.lumaTarget->create() && planes.chromaTarget->create();
}

void DeinterlacePass::bind(Stage &stage, std::initializer_list<QRhiTexture *> textures)
{
    QVarLengthArray<QRhiShaderResourceBinding, 5> list;
    list.append(QRhiShaderResourceBinding::uniformBuffer(0, QRhiShaderResourceBinding::FragmentStage,
                                                         stage.uniforms.get()));
    int binding = 1;
    for (QRhiTexture *texture : textures)
        list.append(QRhiShaderResourceBinding::sampledTexture(binding++, QRhiShaderResourceBinding::FragmentStage,
                                                              texture, m_sampler.get()));
    stage.bindings->setBindings(list.cbegin(), list.cend());
    stage.bindings->updateResources(QRhiShaderResourceBindings::BindingsAreSorted);
}

bool DeinterlacePass::buildStage(Stage &stage, const QShader &fragment, QRhiRenderPassDescriptor *pass,
                                 int textures)
{
    stage.uniforms.reset(m_rhi->newBuffer(QRhiBuffer::Dynamic, QRhiBuffer::UniformBuffer, kUniformBytes));
    if (!stage.uniforms->create())
        return false;
    stage.bindings.reset(m_rhi->newShaderResourceBindings());
    QVarLengthArray<QRhiShaderResourceBinding, 5> list;
    list.append(QRhiShaderResourceBinding::uniformBuffer(0, QRhiShaderResourceBinding::FragmentStage,
                                                         stage.uniforms.get()));
    // Placeholders of the right kinds; the real textures are bound per draw.
    QRhiTexture *placeholders[4] = {m_history[0].luma.get(), m_history[0].chroma.get(), m_history[1].luma.get(),
                                    m_history[1].chroma.get()};
    for (int i = 0; i < textures; ++i)
        list.append(QRhiShaderResourceBinding::sampledTexture(i + 1, QRhiShaderResourceBinding::FragmentStage,
                                                              placeholders[i], m_sampler.get()));
    stage.bindings->setBindings(list.cbegin(), list.cend());
    if (!stage.bindings->create())
        return false;
    stage.pipeline.reset(m_rhi->newGraphicsPipeline());
    stage.pipeline->setShaderStages(
        {{QRhiShaderStage::Vertex, detail::loadShader(QStringLiteral(":/render/shaders/field.vert.qsb"))},
         {QRhiShaderStage::Fragment, fragment}});
    stage.pipeline->setVertexInputLayout(detail::quadInputLayout());
    stage.pipeline->setShaderResourceBindings(stage.bindings.get());
    stage.pipeline->setRenderPassDescriptor(pass);
    return stage.pipeline->create();
}

bool DeinterlacePass::ensure(QRhi *rhi, QSize size, bool want16)
{
    if (!rhi || size.width() < 2 || size.height() < 2)
        return false;
    const bool use16 = want16 && rhi->isTextureFormatSupported(QRhiTexture::R16, QRhiTexture::RenderTarget)
                       && rhi->isTextureFormatSupported(QRhiTexture::RG16, QRhiTexture::RenderTarget);
    if (rhi == m_rhi && size == m_size && use16 == m_use16 && m_stages[DeinterlaceChroma].pipeline)
        return true;

    release();
    m_rhi = rhi;
    m_size = size;
    m_use16 = use16;
    if (want16 && !use16)
        qCWarning(lcAvRender, "16-bit render targets unsupported; deinterlacing in 8 bit");

    m_sampler.reset(rhi->newSampler(QRhiSampler::Nearest, QRhiSampler::Nearest, QRhiSampler::None,
                                    QRhiSampler::ClampToEdge, QRhiSampler::ClampToEdge));
    m_vertices.reset(rhi->newBuffer(QRhiBuffer::Immutable, QRhiBuffer::VertexBuffer, sizeof(m_quad)));
    if (!buildPlanes(m_history[0]) || !buildPlanes(m_history[1]) || !buildPlanes(m_output) || !m_sampler->create()
        || !m_vertices->create()) {
        release();
        return false;
    }
    // Texture row 0 lands on the target's first row on every graphics API.
    const float s = rhi->isYUpInFramebuffer() != rhi->isYUpInNDC() ? 1.0f : -1.0f;
    const float quad[24] = {-1, s, 0, 0, 1, s, 1, 0, -1, -s, 0, 1, -1, -s, 0, 1, 1, s, 1, 0, 1, -s, 1, 1};
    std::copy(std::begin(quad), std::end(quad), std::begin(m_quad));

    const QShader ingest = detail::loadShader(QStringLiteral(":/render/shaders/field_ingest.frag.qsb"));
    const QShader deinterlace = detail::loadShader(QStringLiteral(":/render/shaders/deinterlace.frag.qsb"));
    const bool built = ingest.isValid() && deinterlace.isValid()
                       && buildStage(m_stages[IngestLuma], ingest, m_lumaPass.get(), 2)
                       && buildStage(m_stages[IngestChroma], ingest, m_chromaPass.get(), 2)
                       && buildStage(m_stages[DeinterlaceLuma], deinterlace, m_lumaPass.get(), 4)
                       && buildStage(m_stages[DeinterlaceChroma], deinterlace, m_chromaPass.get(), 4);
    if (!built) {
        qCWarning(lcAvRender, "deinterlace pass shaders or pipelines failed to build");
        release();
        return false;
    }
    return true;
}

void DeinterlacePass::draw(QRhiCommandBuffer *cb, QRhiTextureRenderTarget *target, Stage &stage,
                           const float uniforms[12])
{
    QRhiResourceUpdateBatch *batch = m_rhi->nextResourceUpdateBatch();
    if (!m_vertexUploaded) {
        batch->uploadStaticBuffer(m_vertices.get(), m_quad);
        m_vertexUploaded = true;
    }
    batch->updateDynamicBuffer(stage.uniforms.get(), 0, kUniformBytes, uniforms);
    cb->beginPass(target, Qt::black, {1.0f, 0}, batch);
    cb->setGraphicsPipeline(stage.pipeline.get());
    const QSize pixels = target->pixelSize();
    cb->setViewport({0, 0, float(pixels.width()), float(pixels.height())});
    cb->setShaderResources(stage.bindings.get());
    const QRhiCommandBuffer::VertexInput input(m_vertices.get(), 0);
    cb->setVertexInput(0, 1, &input);
    cb->draw(6);
    cb->endPass();
}

bool DeinterlacePass::ingest(QRhiCommandBuffer *cb, QRhiTexture *luma, QRhiTexture *chroma, bool chromaHalf)
{
    if (!cb || !luma || !chroma || !m_rhi || !m_stages[DeinterlaceChroma].pipeline)
        return false;
    const int slot = 1 - m_newestSlot;
    const float w = float(m_size.width());
    const float h = float(m_size.height());
    const float half = chromaHalf ? 1.0f : 0.0f;
    const float lumaUniforms[12] = {w, h, 1.0f / w, 1.0f / h, 0, 0, 0, 0, half, 0, 0, 0};
    const float chromaUniforms[12] = {w, h, 1.0f / w, 1.0f / h, 1, 0, 0, 0, half, 0, 0, 0};
    bind(m_stages[IngestLuma], {luma, chroma});
    draw(cb, m_history[slot].lumaTarget.get(), m_stages[IngestLuma], lumaUniforms);
    bind(m_stages[IngestChroma], {luma, chroma});
    draw(cb, m_history[slot].chromaTarget.get(), m_stages[IngestChroma], chromaUniforms);
    m_newestSlot = slot;
    ++m_ingested;
    return true;
}

bool DeinterlacePass::render(QRhiCommandBuffer *cb, int field, codec::FieldScan::Mode mode)
{
    if (!cb || !m_rhi || m_ingested == 0)
        return false;
    const Planes &cur = m_history[m_newestSlot];
    const Planes &prev = m_ingested > 1 ? m_history[1 - m_newestSlot] : cur;
    const float w = float(m_size.width());
    const float h = float(m_size.height());
    const float method = mode == codec::FieldScan::Mode::Adaptive ? 2.0f : 1.0f;
    const float previous = m_ingested > 1 ? 1.0f : 0.0f;
    const float parity = float(field);
    const float lumaUniforms[12] = {w, h, 1.0f / w, 1.0f / h, 0, parity, method, previous,
                                    0, kStaticBelow, kMovingAbove, 0};
    const float chromaUniforms[12] = {w, h, 1.0f / w, 1.0f / h, 1, parity, method, previous,
                                      0, kStaticBelow, kMovingAbove, 0};
    const std::initializer_list<QRhiTexture *> textures = {cur.luma.get(), cur.chroma.get(), prev.luma.get(),
                                                           prev.chroma.get()};
    bind(m_stages[DeinterlaceLuma], textures);
    draw(cb, m_output.lumaTarget.get(), m_stages[DeinterlaceLuma], lumaUniforms);
    bind(m_stages[DeinterlaceChroma], textures);
    draw(cb, m_output.chromaTarget.get(), m_stages[DeinterlaceChroma], chromaUniforms);
    return true;
}

} // namespace video
