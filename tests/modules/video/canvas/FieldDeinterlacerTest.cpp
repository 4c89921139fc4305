#include "modules/video/runtime/DeinterlacePass.h"
#include "modules/video/runtime/FieldDeinterlacer.h"
#include "modules/video/runtime/PlaneTexture.h"
#include "modules/video/runtime/ProgramPassQuad.h"
#include "modules/video/runtime/YuvVideoMaterial.h"
#include "tests/modules/video/canvas/CanvasFrames.h"
#include "tests/modules/video/runtime/OffscreenRhi.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using codec::FieldScan;
using video::FieldDeinterlacer;
using video::PlaneTexture;
using video::YuvVideoMaterial;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A static background whose rows all differ from their neighbours, a bar
// 200 pixels wide that moves between frames, and chroma rows numbered.
int background(int x, int y)
{
    return 30 + (y * 37 + x / 480) % 180;
}

codec::VideoFrameRef interlacedFrame(int barX)
{
    codec::VideoFrameRef frame = canvastest::makeFrame(AV_PIX_FMT_YUV420P, kWidth, kHeight);
    canvastest::fillPlane(frame, 0, [barX](int x, int y) { return x >= barX && x < barX + 200 ? 235 : background(x, y); });
    canvastest::fillPlane(frame, 1, [](int, int c) { return 16 + (c * 5) % 220; });
    canvastest::fillPlane(frame, 2, [](int, int) { return 128; });
    return frame;
}

// A plane's texels as RGBA8 bytes. The OpenGL backend of this Qt reads R8
// textures back wrongly, so every plane is first copied into an RGBA8
// target with a nearest-sampling pass.
struct Plane
{
    QByteArray bytes;
    QSize size;
    int at(int x, int y, int channel = 0) const
    {
        return static_cast<unsigned char>(bytes.at((qsizetype(y) * size.width() + x) * 4 + channel));
    }
};

class FieldPasses : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(gpu.rhi(), nullptr) << "no OpenGL through QRhi on this display"; }

    Plane read(QRhiTexture *texture)
    {
        QRhi *rhi = gpu.rhi();
        const QSize size = texture->pixelSize();
        std::unique_ptr<QRhiTexture> copy(rhi->newTexture(QRhiTexture::RGBA8, size, 1, QRhiTexture::RenderTarget));
        copy->create();
        std::unique_ptr<QRhiTextureRenderTarget> target(rhi->newTextureRenderTarget({copy.get()}));
        std::unique_ptr<QRhiRenderPassDescriptor> pass(target->newCompatibleRenderPassDescriptor());
        target->setRenderPassDescriptor(pass.get());
        target->create();
        std::unique_ptr<QRhiSampler> sampler(rhi->newSampler(QRhiSampler::Nearest, QRhiSampler::Nearest,
                                                             QRhiSampler::None, QRhiSampler::ClampToEdge,
                                                             QRhiSampler::ClampToEdge));
        sampler->create();
        // Texture row 0 on the target's first row (OpenGL: y up).
        static const float quad[24] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, -1, 1, 0, 1, 1, -1, 1, 0, 1, 1, 1, 1};
        std::unique_ptr<QRhiBuffer> vertices(rhi->newBuffer(QRhiBuffer::Immutable, QRhiBuffer::VertexBuffer, sizeof(quad)));
        vertices->create();
        std::unique_ptr<QRhiShaderResourceBindings> bindings(rhi->newShaderResourceBindings());
        bindings->setBindings({QRhiShaderResourceBinding::sampledTexture(1, QRhiShaderResourceBinding::FragmentStage,
                                                                         texture, sampler.get())});
        bindings->create();
        std::unique_ptr<QRhiGraphicsPipeline> pipeline(rhi->newGraphicsPipeline());
        pipeline->setShaderStages(
            {{QRhiShaderStage::Vertex, video::detail::loadShader(QStringLiteral(":/program/shaders/uyvy.vert.qsb"))},
             {QRhiShaderStage::Fragment, video::detail::loadShader(QStringLiteral(":/test/shaders/slot_blit.frag.qsb"))}});
        pipeline->setVertexInputLayout(video::detail::quadInputLayout());
        pipeline->setShaderResourceBindings(bindings.get());
        pipeline->setRenderPassDescriptor(pass.get());
        pipeline->create();
        gpu.frame([&](QRhiCommandBuffer *cb) {
            QRhiResourceUpdateBatch *batch = rhi->nextResourceUpdateBatch();
            batch->uploadStaticBuffer(vertices.get(), quad);
            cb->beginPass(target.get(), Qt::black, {1.0f, 0}, batch);
            cb->setGraphicsPipeline(pipeline.get());
            cb->setViewport({0, 0, float(size.width()), float(size.height())});
            cb->setShaderResources(bindings.get());
            const QRhiCommandBuffer::VertexInput input(vertices.get(), 0);
            cb->setVertexInput(0, 1, &input);
            cb->draw(6);
            cb->endPass();
        });
        return {gpu.readBack(copy.get()), size};
    }

    bool renderField(FieldDeinterlacer &fields, YuvVideoMaterial &target)
    {
        bool ok = false;
        gpu.frame([&](QRhiCommandBuffer *cb) { ok = fields.render(gpu.rhi(), cb, target); });
        return ok;
    }

    OffscreenRhi gpu;
};

int chromaRowOf(int row)
{
    return 2 * ((row / 2) / 2) + row % 2;
}

TEST_F(FieldPasses, BobThenAdaptiveBuildEachField)
{
    YuvVideoMaterial layer;
    FieldDeinterlacer &fields = layer.fields();
    const codec::VideoFrameRef first = interlacedFrame(100);
    ASSERT_TRUE(fields.upload(first));
    fields.showField(0, FieldScan::Mode::Adaptive);
    ASSERT_TRUE(renderField(fields, layer));
    EXPECT_FALSE(fields.fieldPending());
    EXPECT_EQ(layer.luma()->external(), fields.pass().outputLuma());
    EXPECT_EQ(layer.frameSize(), QSize(kWidth, kHeight));

    // One frame of history: even the adaptive method bobs.
    Plane luma = read(fields.pass().outputLuma());
    ASSERT_EQ(luma.size, QSize(kWidth, kHeight));
    for (int x : {150, 1500}) {
        EXPECT_EQ(luma.at(x, 0), canvastest::sampleAt(first, 0, x, 0));
        EXPECT_EQ(luma.at(x, 10), canvastest::sampleAt(first, 0, x, 10));
        for (int row : {1, 11, 501}) {
            const double mean = (canvastest::sampleAt(first, 0, x, row - 1) + canvastest::sampleAt(first, 0, x, row + 1)) / 2.0;
            EXPECT_LE(std::abs(luma.at(x, row) - mean), 1.0) << x << "," << row;
        }
    }

    // The other parity of the same frame: no new ingest.
    fields.showField(1, FieldScan::Mode::Bob);
    ASSERT_TRUE(renderField(fields, layer));
    EXPECT_EQ(fields.pass().ingested(), 1);
    luma = read(fields.pass().outputLuma());
    EXPECT_EQ(luma.at(1500, 1), canvastest::sampleAt(first, 0, 1500, 1));
    // Row 0 of the odd field has no row above: row 1 twice.
    EXPECT_EQ(luma.at(1500, 0), canvastest::sampleAt(first, 0, 1500, 1));
    const double mean = (canvastest::sampleAt(first, 0, 1500, 1) + canvastest::sampleAt(first, 0, 1500, 3)) / 2.0;
    EXPECT_LE(std::abs(luma.at(1500, 2) - mean), 1.0);

    // Second frame, adaptive: static rows keep their full resolution, rows
    // where the bar moved are bobbed.
    const codec::VideoFrameRef second = interlacedFrame(600);
    ASSERT_TRUE(fields.upload(second));
    fields.showField(1, FieldScan::Mode::Adaptive);
    ASSERT_TRUE(renderField(fields, layer));
    EXPECT_EQ(fields.pass().ingested(), 2);
    luma = read(fields.pass().outputLuma());
    for (int row : {0, 2, 100, 1078}) {
        EXPECT_EQ(luma.at(1500, row), canvastest::sampleAt(second, 0, 1500, row)) << row;
        const double bob = (canvastest::sampleAt(second, 0, 150, row + 1)
                            + canvastest::sampleAt(second, 0, 150, row == 0 ? 1 : row - 1))
                           / 2.0;
        EXPECT_LE(std::abs(luma.at(150, row) - bob), 1.0) << row;
    }

    // Chroma at full height, each line from its own field's chroma rows.
    const Plane chroma = read(fields.pass().outputChroma());
    ASSERT_EQ(chroma.size, QSize(kWidth / 2, kHeight));
    for (int row : {0, 1, 2, 3, 4, 5, 6, 7, 501, 1079})
        EXPECT_EQ(chroma.at(750, row), canvastest::sampleAt(second, 1, 750, chromaRowOf(row))) << row;
    EXPECT_EQ(chromaRowOf(1079), 539);
}

TEST_F(FieldPasses, PassesRebuildForANewSizeAndRefuseTinyFrames)
{
    video::DeinterlacePass pass;
    EXPECT_FALSE(pass.ensure(gpu.rhi(), {1920, 1}, false));
    EXPECT_FALSE(pass.ensure(nullptr, {64, 32}, false));
    ASSERT_TRUE(pass.ensure(gpu.rhi(), {64, 32}, false));
    EXPECT_EQ(pass.outputChroma()->pixelSize(), QSize(32, 32));

    std::unique_ptr<QRhiTexture> luma(gpu.rhi()->newTexture(QRhiTexture::R8, {64, 32}));
    std::unique_ptr<QRhiTexture> chroma(gpu.rhi()->newTexture(QRhiTexture::RG8, {32, 16}));
    ASSERT_TRUE(luma->create() && chroma->create());
    gpu.frame([&](QRhiCommandBuffer *cb) {
        EXPECT_FALSE(pass.ingest(cb, luma.get(), nullptr, true));
        EXPECT_TRUE(pass.ingest(cb, luma.get(), chroma.get(), true));
    });
    gpu.frame([&](QRhiCommandBuffer *cb) { EXPECT_TRUE(pass.render(cb, 0, FieldScan::Mode::Adaptive)); });
    EXPECT_EQ(pass.ingested(), 1);
    QRhiTexture *before = pass.outputLuma();
    EXPECT_TRUE(pass.ensure(gpu.rhi(), {64, 32}, false));
    EXPECT_EQ(pass.outputLuma(), before);
    EXPECT_EQ(pass.ingested(), 1);

    ASSERT_TRUE(pass.ensure(gpu.rhi(), {128, 64}, false));
    EXPECT_EQ(pass.ingested(), 0);
    EXPECT_EQ(pass.outputLuma()->pixelSize(), QSize(128, 64));
    gpu.frame([&](QRhiCommandBuffer *cb) { EXPECT_FALSE(pass.render(cb, 0, FieldScan::Mode::Bob)); });

    // A 16-bit source keeps 16-bit history where R16 and RG16 render.
    const bool renderable16 = gpu.rhi()->isTextureFormatSupported(QRhiTexture::R16, QRhiTexture::RenderTarget)
                              && gpu.rhi()->isTextureFormatSupported(QRhiTexture::RG16, QRhiTexture::RenderTarget);
    ASSERT_TRUE(pass.ensure(gpu.rhi(), {128, 64}, true));
    EXPECT_EQ(pass.use16(), renderable16);
}

TEST_F(FieldPasses, APassThatCannotBeBuiltLeavesTheLayerWovenForGood)
{
    YuvVideoMaterial layer;
    FieldDeinterlacer &fields = layer.fields();
    ASSERT_TRUE(fields.upload(canvastest::solidFrame(64, 32, 100, 128, 128)));
    fields.showField(0, FieldScan::Mode::Bob);
    EXPECT_TRUE(renderField(fields, layer));
    EXPECT_NE(layer.luma()->external(), nullptr);

    // No graphics device to build on.
    fields.showField(1, FieldScan::Mode::Bob);
    bool ok = true;
    gpu.frame([&](QRhiCommandBuffer *cb) { ok = fields.render(nullptr, cb, layer); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(fields.unavailable());
    EXPECT_FALSE(fields.needsIngest());
    EXPECT_EQ(layer.luma()->external(), nullptr);

    // Suspending drops the history; nothing pending stays.
    layer.suspendFields();
    EXPECT_EQ(fields.pass().ingested(), 0);
}

TEST_F(FieldPasses, PlaneTexturesCommitOnlyBytesThatFitAndWrapNativeTextures)
{
    QRhi *rhi = gpu.rhi();
    PlaneTexture plane(QRhiTexture::R8);
    plane.setData(QByteArray(8 * 4, '\x40'), {8, 4});
    QRhiReadbackResult result;
    gpu.frame([&](QRhiCommandBuffer *cb) {
        QRhiResourceUpdateBatch *batch = rhi->nextResourceUpdateBatch();
        plane.commitTextureOperations(rhi, batch);
        cb->resourceUpdate(batch);
    });
    ASSERT_NE(plane.rhiTexture(), nullptr);
    EXPECT_FALSE(plane.uploadPending());
    QRhiTexture *texture = plane.rhiTexture();

    // Bytes that do not fit the new format: nothing at all happens.
    plane.setFormat(QRhiTexture::RG8);
    gpu.frame([&](QRhiCommandBuffer *cb) {
        QRhiResourceUpdateBatch *batch = rhi->nextResourceUpdateBatch();
        plane.commitTextureOperations(rhi, batch);
        cb->resourceUpdate(batch);
    });
    EXPECT_EQ(plane.rhiTexture(), texture);
    EXPECT_EQ(plane.rhiTexture()->format(), QRhiTexture::R8);

    // Fitting bytes: a new texture with them.
    plane.setData(QByteArray(8 * 4 * 2, '\x20'), {8, 4});
    plane.patch({2, 1}, QByteArray("\x90\x91\x92\x93", 4), {2, 1});
    gpu.frame([&](QRhiCommandBuffer *cb) {
        QRhiResourceUpdateBatch *batch = rhi->nextResourceUpdateBatch();
        plane.commitTextureOperations(rhi, batch);
        cb->resourceUpdate(batch);
    });
    ASSERT_NE(plane.rhiTexture(), nullptr);
    EXPECT_EQ(plane.rhiTexture()->format(), QRhiTexture::RG8);
    EXPECT_TRUE(plane.patches().isEmpty());

    // A native texture by its GL name, as a platform import would give it.
    std::unique_ptr<QRhiTexture> native(rhi->newTexture(QRhiTexture::R8, {16, 8}));
    ASSERT_TRUE(native->create());
    const quint64 name = native->nativeTexture().object;
    PlaneTexture wrapped(QRhiTexture::RG8);
    wrapped.setNativeTexture(name, {16, 8}, 1, 0);
    gpu.frame([&](QRhiCommandBuffer *cb) {
        QRhiResourceUpdateBatch *batch = rhi->nextResourceUpdateBatch();
        wrapped.commitTextureOperations(rhi, batch);
        cb->resourceUpdate(batch);
    });
    ASSERT_NE(wrapped.rhiTexture(), nullptr);
    EXPECT_EQ(wrapped.rhiTexture()->nativeTexture().object, name);
    // Plane 1 of an 8-bit native object is viewed as one channel.
    EXPECT_EQ(wrapped.rhiTexture()->format(), QRhiTexture::R8);
    EXPECT_FALSE(wrapped.nativeDirty());
    // Back to bytes: the wrapper is replaced by a texture of its own.
    wrapped.setData(QByteArray(16 * 8 * 2, '\x10'), {16, 8});
    EXPECT_TRUE(wrapped.nativeDirty());
    EXPECT_EQ(wrapped.nativeObject(), 0u);
}

} // namespace
