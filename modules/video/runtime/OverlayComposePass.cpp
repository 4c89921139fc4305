#include "modules/video/runtime/OverlayComposePass.h"

#include "modules/video/runtime/PlaneTexture.h"
#include "modules/video/runtime/RenderLogging.h"
#include "modules/video/runtime/YuvVideoMaterial.h"

#include <QFile>
#include <QHash>

#include <atomic>
#include <cstring>
#include <mutex>

namespace video {
namespace {

constexpr int kUniformBytes = 176;
constexpr int kDstOffset = 0;
constexpr int kTcOffset = 16;
constexpr int kColorMatrixOffset = 32;
constexpr int kGamutMatrixOffset = 96;
constexpr int kDisplayModeOffset = 160;
constexpr int kOpacityOffset = 164;

std::atomic<int> g_sharedBuilds{0};

struct Cache
{
    std::mutex mutex;
    QHash<QRhi *, std::shared_ptr<OverlayComposePass::Shared>> entries;
};

Cache &cache()
{
    static Cache *c = new Cache; // lives as long as the process
    return *c;
}

QShader loadShader(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QShader::fromSerialized(file.readAll());
}

void setBindings(QRhiShaderResourceBindings *bindings, QRhiBuffer *uniforms, QRhiSampler *sampler,
                 QRhiTexture *first, QRhiTexture *second)
{
    const auto stages = QRhiShaderResourceBinding::VertexStage | QRhiShaderResourceBinding::FragmentStage;
    QList<QRhiShaderResourceBinding> list = {
        QRhiShaderResourceBinding::uniformBuffer(0, stages, uniforms),
        QRhiShaderResourceBinding::sampledTexture(1, QRhiShaderResourceBinding::FragmentStage, first, sampler),
    };
    if (second)
        list.append(
            QRhiShaderResourceBinding::sampledTexture(2, QRhiShaderResourceBinding::FragmentStage, second, sampler));
    bindings->setBindings(list.cbegin(), list.cend());
}

struct Uniforms
{
    char bytes[kUniformBytes] = {};

    void vec4(int offset, float a, float b, float c, float d)
    {
        const float v[4] = {a, b, c, d};
        std::memcpy(bytes + offset, v, sizeof v);
    }
    void matrix(int offset, const QMatrix4x4 &m) { std::memcpy(bytes + offset, m.constData(), 64); }
};

} // namespace

OverlayComposePass::Shared::~Shared() = default;

bool OverlayComposePass::Shared::build(QRhi *r)
{
    ++g_sharedBuilds;
    rhi = r;
    stubTexture.reset(rhi->newTexture(QRhiTexture::RGBA8, QSize(1, 1), 1, QRhiTexture::RenderTarget));
    if (!stubTexture->create())
        return false;
    stubTarget.reset(rhi->newTextureRenderTarget({QRhiColorAttachment(stubTexture.get())}));
    renderPass.reset(stubTarget->newCompatibleRenderPassDescriptor());
    stubTarget->setRenderPassDescriptor(renderPass.get());
    clampSampler.reset(rhi->newSampler(QRhiSampler::Linear, QRhiSampler::Linear, QRhiSampler::None,
                                       QRhiSampler::ClampToEdge, QRhiSampler::ClampToEdge, QRhiSampler::Repeat));
    repeatSampler.reset(rhi->newSampler(QRhiSampler::Linear, QRhiSampler::Linear, QRhiSampler::None,
                                        QRhiSampler::Repeat, QRhiSampler::ClampToEdge, QRhiSampler::Repeat));
    corners.reset(rhi->newBuffer(QRhiBuffer::Immutable, QRhiBuffer::VertexBuffer, 32));
    layoutUniforms.reset(rhi->newBuffer(QRhiBuffer::Dynamic, QRhiBuffer::UniformBuffer, kUniformBytes));
    if (!stubTarget->create() || !clampSampler->create() || !repeatSampler->create() || !corners->create()
        || !layoutUniforms->create())
        return false;
    yuvLayout.reset(rhi->newShaderResourceBindings());
    setBindings(yuvLayout.get(), layoutUniforms.get(), clampSampler.get(), stubTexture.get(), stubTexture.get());
    rgbaLayout.reset(rhi->newShaderResourceBindings());
    setBindings(rgbaLayout.get(), layoutUniforms.get(), clampSampler.get(), stubTexture.get(), nullptr);
    if (!yuvLayout->create() || !rgbaLayout->create())
        return false;
    const QShader vertex = loadShader(":/render/shaders/compose.vert.qsb");
    const QShader yuv = loadShader(":/render/shaders/compose_yuv.frag.qsb");
    const QShader rgba = loadShader(":/render/shaders/compose_rgba.frag.qsb");
    if (!vertex.isValid() || !yuv.isValid() || !rgba.isValid())
        return false;
    return buildPipeline(yuvPipeline, yuvLayout.get(), vertex, yuv)
           && buildPipeline(rgbaPipeline, rgbaLayout.get(), vertex, rgba);
}

bool OverlayComposePass::Shared::buildPipeline(std::unique_ptr<QRhiGraphicsPipeline> &pipeline,
                                               QRhiShaderResourceBindings *layout, const QShader &vertex,
                                               const QShader &fragment)
{
    pipeline.reset(rhi->newGraphicsPipeline());
    pipeline->setTopology(QRhiGraphicsPipeline::TriangleStrip);
    QRhiGraphicsPipeline::TargetBlend blend;
    blend.enable = true;
    blend.srcColor = QRhiGraphicsPipeline::One;
    blend.dstColor = QRhiGraphicsPipeline::OneMinusSrcAlpha;
    blend.srcAlpha = QRhiGraphicsPipeline::One;
    blend.dstAlpha = QRhiGraphicsPipeline::OneMinusSrcAlpha;
    pipeline->setTargetBlends({blend});
    pipeline->setShaderStages({{QRhiShaderStage::Vertex, vertex}, {QRhiShaderStage::Fragment, fragment}});
    QRhiVertexInputLayout input;
    input.setBindings({QRhiVertexInputBinding(8)});
    input.setAttributes({QRhiVertexInputAttribute(0, 0, QRhiVertexInputAttribute::Float2, 0)});
    pipeline->setVertexInputLayout(input);
    pipeline->setShaderResourceBindings(layout);
    pipeline->setRenderPassDescriptor(renderPass.get());
    return pipeline->create();
}

std::shared_ptr<OverlayComposePass::Shared> OverlayComposePass::sharedFor(QRhi *rhi)
{
    Cache &c = cache();
    {
        std::lock_guard lock(c.mutex);
        const auto it = c.entries.constFind(rhi);
        if (it != c.entries.cend())
            return *it;
    }
    auto shared = std::make_shared<Shared>();
    if (!shared->build(rhi))
        return nullptr;
    bool first = false;
    {
        std::lock_guard lock(c.mutex);
        first = !c.entries.contains(rhi);
        c.entries.insert(rhi, shared);
    }
    // Qt 6.4 keys no cleanup callbacks: register once, with the RHI's first
    // stored entry, so a rebuilt entry does not add a second callback.
    if (first) {
        rhi->addCleanupCallback([](QRhi *gone) {
            std::shared_ptr<Shared> dropped;
            {
                std::lock_guard lock(cache().mutex);
                dropped = cache().entries.take(gone);
            }
        });
    }
    return shared;
}

int OverlayComposePass::debugSharedBuildCount()
{
    return g_sharedBuilds.load();
}

OverlayComposePass::OverlayComposePass() = default;

OverlayComposePass::~OverlayComposePass()
{
    release();
}

void OverlayComposePass::release()
{
    m_overlayDraw = {};
    m_draws.clear();
    m_renderTarget.reset();
    m_target.reset();
    m_shared.reset();
    m_size = QSize(-1, -1);
}

void OverlayComposePass::shareResourcesOf(const OverlayComposePass &other)
{
    if (!other.m_shared || other.m_shared == m_shared)
        return;
    release();
    m_shared = other.m_shared;
}

bool OverlayComposePass::ensure(QRhi *rhi, const QSize &size)
{
    if (!rhi || size.width() <= 0 || size.height() <= 0)
        return false;
    if (!m_shared || m_shared->rhi != rhi) {
        release();
        m_shared = sharedFor(rhi);
        if (!m_shared) {
            qCWarning(lcAvRender) << "overlay compose shaders or pipelines failed to build";
            return false;
        }
    }
    if (m_renderTarget) {
        if (m_size == size)
            return true;
        m_renderTarget.reset();
    }
    m_target.reset(rhi->newTexture(QRhiTexture::RGBA8, size, 1, QRhiTexture::RenderTarget));
    m_size = size;
    if (m_target->create()) {
        m_renderTarget.reset(rhi->newTextureRenderTarget({QRhiColorAttachment(m_target.get())}));
        m_renderTarget->setRenderPassDescriptor(m_shared->renderPass.get());
        if (m_renderTarget->create())
            return true;
        m_renderTarget.reset();
    }
    m_target.reset();
    return false;
}

bool OverlayComposePass::buildDraw(Draw &draw, bool twoTextures)
{
    if (draw.bindings)
        return true;
    QRhi *rhi = m_shared->rhi;
    draw.uniforms.reset(rhi->newBuffer(QRhiBuffer::Dynamic, QRhiBuffer::UniformBuffer, kUniformBytes));
    draw.bindings.reset(rhi->newShaderResourceBindings());
    QRhiTexture *stub = m_shared->stubTexture.get();
    setBindings(draw.bindings.get(), draw.uniforms.get(), m_shared->clampSampler.get(), stub,
                twoTextures ? stub : nullptr);
    if (draw.uniforms->create() && draw.bindings->create())
        return true;
    draw = {};
    return false;
}

bool OverlayComposePass::record(QRhiCommandBuffer *cb,
                                const QList<std::pair<YuvVideoMaterial *, detail::LayerQuad>> &layers,
                                QRhiTexture *overlay)
{
    if (!cb || !m_shared || !m_renderTarget)
        return false;
    QRhi *rhi = m_shared->rhi;
    QRhiResourceUpdateBatch *batch = rhi->nextResourceUpdateBatch();
    if (!m_shared->cornersUploaded) {
        static const float corners[8] = {0, 0, 0, 1, 1, 0, 1, 1};
        batch->uploadStaticBuffer(m_shared->corners.get(), corners);
        m_shared->cornersUploaded = true;
    }
    const float s = rhi->isYUpInFramebuffer() != rhi->isYUpInNDC() ? 1.0f : -1.0f;
    const float w = float(m_size.width());
    const float h = float(m_size.height());
    if (m_draws.size() < std::size_t(layers.size()))
        m_draws.resize(std::size_t(layers.size()));

    QList<std::pair<Draw *, QRhiGraphicsPipeline *>> list;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        YuvVideoMaterial *material = layers[i].first;
        if (!material)
            continue;
        Draw &draw = m_draws[std::size_t(i)];
        if (!buildDraw(draw, true))
            continue;
        material->ensureNativeTextures(rhi);
        material->luma()->commitTextureOperations(rhi, batch);
        material->chroma()->commitTextureOperations(rhi, batch);
        QRhiTexture *luma = material->luma()->rhiTexture();
        QRhiTexture *chroma = material->chroma()->rhiTexture();
        if (!luma || !chroma)
            continue;
        const detail::LayerQuad &quad = layers[i].second;
        const QRectF &r = quad.rect;
        Uniforms u;
        u.vec4(kDstOffset, float(2 * r.x() / w - 1), float((1 - 2 * r.y() / h) * s), float(2 * r.right() / w - 1),
               float((1 - 2 * (r.y() + r.height()) / h) * s));
        u.vec4(kTcOffset, float(quad.uMin), float(quad.vMin), float(quad.uMax), float(quad.vMax));
        u.matrix(kColorMatrixOffset, material->transform().colorMatrix);
        u.matrix(kGamutMatrixOffset, material->transform().gamutMatrix);
        const qint32 mode = material->transform().displayMode;
        std::memcpy(u.bytes + kDisplayModeOffset, &mode, 4);
        const float opacity = 1.0f;
        std::memcpy(u.bytes + kOpacityOffset, &opacity, 4);
        batch->updateDynamicBuffer(draw.uniforms.get(), 0, kUniformBytes, u.bytes);
        setBindings(draw.bindings.get(), draw.uniforms.get(),
                    quad.repeat ? m_shared->repeatSampler.get() : m_shared->clampSampler.get(), luma, chroma);
        draw.bindings->updateResources(QRhiShaderResourceBindings::BindingsAreSorted);
        list.append({&draw, m_shared->yuvPipeline.get()});
    }
    if (overlay && buildDraw(m_overlayDraw, false)) {
        Uniforms u;
        u.vec4(kDstOffset, -1, s, 1, -s);
        u.vec4(kTcOffset, 0, 0, 1, 1);
        const float opacity = 1.0f;
        std::memcpy(u.bytes + kOpacityOffset, &opacity, 4);
        batch->updateDynamicBuffer(m_overlayDraw.uniforms.get(), 0, kUniformBytes, u.bytes);
        setBindings(m_overlayDraw.bindings.get(), m_overlayDraw.uniforms.get(), m_shared->clampSampler.get(),
                    overlay, nullptr);
        m_overlayDraw.bindings->updateResources(QRhiShaderResourceBindings::BindingsAreSorted);
        list.append({&m_overlayDraw, m_shared->rgbaPipeline.get()});
    }

    cb->beginPass(m_renderTarget.get(), QColor::fromRgbF(0, 0, 0, 0), {1.0f, 0}, batch);
    const QRhiCommandBuffer::VertexInput input(m_shared->corners.get(), 0);
    for (const auto &[draw, pipeline] : list) {
        cb->setGraphicsPipeline(pipeline);
        cb->setViewport(QRhiViewport(0, 0, w, h));
        cb->setShaderResources(draw->bindings.get());
        cb->setVertexInput(0, 1, &input);
        cb->draw(4);
    }
    cb->endPass();
    return true;
}

} // namespace video
