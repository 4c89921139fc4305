#include "tests/modules/video/runtime/OffscreenRhi.h"

#include "modules/video/runtime/ProgramPassQuad.h"

#include <QOffscreenSurface>

#include <algorithm>
#include <QtGui/private/qrhigles2_p.h>

OffscreenRhi::OffscreenRhi()
{
    m_surface.reset(QRhiGles2InitParams::newFallbackSurface());
    QRhiGles2InitParams params;
    params.fallbackSurface = m_surface.get();
    m_rhi.reset(QRhi::create(QRhi::OpenGLES2, &params));
}

OffscreenRhi::~OffscreenRhi()
{
    m_rhi.reset();
}

void OffscreenRhi::frame(const std::function<void(QRhiCommandBuffer *)> &record)
{
    QRhiCommandBuffer *cb = nullptr;
    if (m_rhi->beginOffscreenFrame(&cb) != QRhi::FrameOpSuccess)
        return;
    record(cb);
    m_rhi->endOffscreenFrame();
}

std::unique_ptr<QRhiTexture> OffscreenRhi::drawSlot(const QImage &image)
{
    QRhi *rhi = m_rhi.get();
    std::unique_ptr<QRhiTexture> picture(rhi->newTexture(QRhiTexture::RGBA8, image.size()));
    std::unique_ptr<QRhiTexture> slot(rhi->newTexture(QRhiTexture::RGBA8, image.size(), 1, QRhiTexture::RenderTarget));
    picture->create();
    slot->create();
    std::unique_ptr<QRhiTextureRenderTarget> target(rhi->newTextureRenderTarget({slot.get()}));
    std::unique_ptr<QRhiRenderPassDescriptor> pass(target->newCompatibleRenderPassDescriptor());
    target->setRenderPassDescriptor(pass.get());
    target->create();
    std::unique_ptr<QRhiSampler> sampler(rhi->newSampler(QRhiSampler::Nearest, QRhiSampler::Nearest,
                                                         QRhiSampler::None, QRhiSampler::ClampToEdge,
                                                         QRhiSampler::ClampToEdge));
    sampler->create();
    std::unique_ptr<QRhiBuffer> vertices(
        rhi->newBuffer(QRhiBuffer::Immutable, QRhiBuffer::VertexBuffer, sizeof(video::detail::kQuad)));
    vertices->create();
    std::unique_ptr<QRhiShaderResourceBindings> bindings(rhi->newShaderResourceBindings());
    bindings->setBindings({QRhiShaderResourceBinding::sampledTexture(1, QRhiShaderResourceBinding::FragmentStage,
                                                                     picture.get(), sampler.get())});
    bindings->create();
    std::unique_ptr<QRhiGraphicsPipeline> pipeline(rhi->newGraphicsPipeline());
    pipeline->setShaderStages(
        {{QRhiShaderStage::Vertex, video::detail::loadShader(QStringLiteral(":/program/shaders/uyvy.vert.qsb"))},
         {QRhiShaderStage::Fragment, video::detail::loadShader(QStringLiteral(":/test/shaders/slot_blit.frag.qsb"))}});
    pipeline->setVertexInputLayout(video::detail::quadInputLayout());
    pipeline->setShaderResourceBindings(bindings.get());
    pipeline->setRenderPassDescriptor(pass.get());
    pipeline->create();

    frame([&](QRhiCommandBuffer *cb) {
        QRhiResourceUpdateBatch *batch = rhi->nextResourceUpdateBatch();
        batch->uploadTexture(picture.get(), image.convertToFormat(QImage::Format_RGBA8888));
        batch->uploadStaticBuffer(vertices.get(), video::detail::kQuad);
        cb->beginPass(target.get(), Qt::black, {1.0f, 0}, batch);
        cb->setGraphicsPipeline(pipeline.get());
        cb->setViewport({0, 0, float(image.width()), float(image.height())});
        cb->setShaderResources(bindings.get());
        const QRhiCommandBuffer::VertexInput input(vertices.get(), 0);
        cb->setVertexInput(0, 1, &input);
        cb->draw(6);
        cb->endPass();
    });
    return slot;
}

QByteArray OffscreenRhi::readBack(QRhiTexture *texture)
{
    QRhiReadbackResult result;
    frame([&](QRhiCommandBuffer *cb) {
        QRhiResourceUpdateBatch *batch = m_rhi->nextResourceUpdateBatch();
        batch->readBackTexture(QRhiReadbackDescription(texture), &result);
        cb->resourceUpdate(batch);
    });
    m_rhi->finish();
    return result.data;
}

QImage barsPicture(int width, int height)
{
    static const QRgb kBars[8] = {0xffffffff, 0xffffff00, 0xff00ffff, 0xff00ff00,
                                  0xffff00ff, 0xffff0000, 0xff0000ff, 0xff000000};
    QImage picture(width, height, QImage::Format_RGBA8888);
    const int band = (height / 8) & ~1;
    const int ramp = (height * 3 / 4) & ~1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            QRgb colour;
            if (y < band)
                colour = qRgb(255, 0, 0);
            else if (y >= ramp)
                colour = qRgb(x % 256, (x * 7 + y) % 256, 255 - (x * 3) % 256);
            else
                colour = kBars[std::min(7, x * 8 / width)];
            picture.setPixel(x, y, colour);
        }
    }
    return picture;
}
