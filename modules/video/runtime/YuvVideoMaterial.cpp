#include "modules/video/runtime/YuvVideoMaterial.h"

#include "engine/codec/SwsFallback.h"
#include "modules/video/runtime/FieldDeinterlacer.h"
#include "modules/video/runtime/HardwareFrameTextures.h"
#include "modules/video/runtime/PlaneTexture.h"
#include "modules/video/runtime/RenderLogging.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QtQuick/QSGMaterialShader>

#include <atomic>
#include <cstring>

namespace video {
namespace {

std::atomic<bool> g_warnedWrap{false};

// Uniform block offsets of nv12.vert/nv12.frag (std140).
constexpr int kMatrixOffset = 0;
constexpr int kOpacityOffset = 64;
constexpr int kColorMatrixOffset = 80;
constexpr int kGamutMatrixOffset = 144;
constexpr int kDisplayModeOffset = 208;

void writeMatrix(QByteArray *buf, int offset, const QMatrix4x4 &m)
{
    // Column order, as the shader's mat4 is laid out.
    std::memcpy(buf->data() + offset, m.constData(), 64);
}

class YuvVideoMaterialShader : public QSGMaterialShader
{
public:
    explicit YuvVideoMaterialShader(bool plainSdr)
    {
        setShaderFileName(VertexStage, QStringLiteral(":/render/shaders/nv12.vert.qsb"));
        setShaderFileName(FragmentStage, plainSdr ? QStringLiteral(":/render/shaders/nv12_sdr.frag.qsb")
                                                  : QStringLiteral(":/render/shaders/nv12.frag.qsb"));
    }

    bool updateUniformData(RenderState &state, QSGMaterial *newMaterial, QSGMaterial *) override
    {
        auto *material = static_cast<YuvVideoMaterial *>(newMaterial);
        QByteArray *buf = state.uniformData();
        if (state.isMatrixDirty())
            writeMatrix(buf, kMatrixOffset, state.combinedMatrix());
        if (state.isOpacityDirty()) {
            const float opacity = state.opacity();
            std::memcpy(buf->data() + kOpacityOffset, &opacity, 4);
        }
        material->ensureNativeTextures(state.rhi());
        const ColorTransform &transform = material->transform();
        writeMatrix(buf, kColorMatrixOffset, transform.colorMatrix);
        writeMatrix(buf, kGamutMatrixOffset, transform.gamutMatrix);
        const qint32 mode = transform.displayMode;
        std::memcpy(buf->data() + kDisplayModeOffset, &mode, 4);
        return true;
    }

    void updateSampledImage(RenderState &state, int binding, QSGTexture **texture, QSGMaterial *newMaterial,
                            QSGMaterial *) override
    {
        auto *material = static_cast<YuvVideoMaterial *>(newMaterial);
        material->ensureNativeTextures(state.rhi());
        PlaneTexture *plane = nullptr;
        if (binding == 1)
            plane = material->luma();
        else if (binding == 2)
            plane = material->chroma();
        if (!plane)
            return;
        plane->commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
        *texture = plane;
    }
};

} // namespace

YuvVideoMaterial::YuvVideoMaterial()
    : m_luma(std::make_unique<PlaneTexture>(QRhiTexture::R8))
    , m_chroma(std::make_unique<PlaneTexture>(QRhiTexture::RG8))
{
    // Opaque: the scene graph blends it only under an inherited opacity.
    setFlag(Blending, false);
}

YuvVideoMaterial::~YuvVideoMaterial() = default;

namespace {
// One material type per fragment shader: the scene graph picks the shader by
// type, so a picture whose display mode changes draws with the other one.
QSGMaterialType g_plainSdrType;
QSGMaterialType g_displayType;
} // namespace

QSGMaterialType *YuvVideoMaterial::type() const
{
    return m_transform.displayMode == 0 ? &g_plainSdrType : &g_displayType;
}

QSGMaterialShader *YuvVideoMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new YuvVideoMaterialShader(type() == &g_plainSdrType);
}

int YuvVideoMaterial::compare(const QSGMaterial *other) const
{
    // Every picture is drawn with its own planes: never batched.
    if (other == this)
        return 0;
    return std::less<const QSGMaterial *>()(this, other) ? -1 : 1;
}

void YuvVideoMaterial::applyFormat(SampleFormat format)
{
    m_sampleFormat = format;
    m_luma->setFormat(format == Samples16 ? QRhiTexture::R16 : QRhiTexture::R8);
    m_chroma->setFormat(format == Samples16 ? QRhiTexture::RG16 : QRhiTexture::RG8);
}

void YuvVideoMaterial::releaseHardware()
{
    if (m_hardwareTextures)
        m_hardwareTextures->release();
}

void YuvVideoMaterial::setFrame(QByteArray luma, QByteArray chroma, QSize size, const ColorTransform &transform,
                                SampleFormat format, ChromaHeight chromaHeight,
                                std::shared_ptr<const void> keepAlive)
{
    m_shownFrame.reset();
    m_nativeFrame.reset();
    m_nativePending = false;
    m_nativeReady = false;
    releaseHardware();
    m_frameSize = size;
    m_transform = transform;
    applyFormat(format);
    m_luma->setData(std::move(luma), size, keepAlive);
    const QSize chromaSize(size.width() / 2, chromaHeight == ChromaFull ? size.height() : size.height() / 2);
    m_chroma->setData(std::move(chroma), chromaSize, std::move(keepAlive));
}

void YuvVideoMaterial::setNativeFrame(codec::VideoFrameRef frame, QSize size, const ColorTransform &transform,
                                      SampleFormat format)
{
    m_shownFrame.reset();
    m_frameSize = size;
    m_transform = transform;
    applyFormat(format);
    m_nativeFrame = std::move(frame);
    m_nativePending = true;
    m_nativeReady = false;
}

void YuvVideoMaterial::setExternalPlanes(QRhiTexture *y, QRhiTexture *uv, QSize size,
                                         const ColorTransform &transform, SampleFormat format)
{
    m_shownFrame.reset();
    m_nativeFrame.reset();
    m_nativePending = false;
    m_nativeReady = false;
    releaseHardware();
    m_luma->setExternal(y);
    m_chroma->setExternal(uv);
    m_frameSize = size;
    m_transform = transform;
    m_sampleFormat = format;
}

void YuvVideoMaterial::clearExternalPlanes()
{
    m_luma->setExternal(nullptr);
    m_chroma->setExternal(nullptr);
}

bool YuvVideoMaterial::ensureNativeTextures(QRhi *rhi)
{
    if (!m_nativePending)
        return m_nativeReady;
    m_nativePending = false;
    m_nativeReady = false;
    if (!rhi)
        return false;
    if (!m_hardwareTextures)
        m_hardwareTextures = std::make_unique<HardwareFrameTextures>();
    NativePlane luma;
    NativePlane chroma;
    const HardwareSurface surface = HardwareFrameTextures::describe(m_nativeFrame);
    if (m_hardwareTextures->acquire(rhi, m_nativeFrame, &luma, &chroma)) {
        m_luma->setNativeTexture(luma.object, surface.lumaSize, luma.plane, luma.layout);
        m_chroma->setNativeTexture(chroma.object, surface.chromaSize, chroma.plane, chroma.layout);
        m_nativeReady = true;
        ++nativeUploadCount;
        return true;
    }
    if (detail::firstTime(g_warnedWrap)) {
        const AVFrame *frame = m_nativeFrame.frame;
        const int width = frame ? frame->width : 0;
        const int height = frame ? frame->height : 0;
        if (surface.ok)
            qCWarning(lcAvRender,
                      "YuvVideoMaterial: could not wrap a %dx%d hardware frame as native textures (acquire failures: "
                      "%d) — holding the last picture",
                      width, height, m_hardwareTextures->acquireFailures());
        else
            qCWarning(lcAvRender, "YuvVideoMaterial: %dx%d frame carries an unsupported surface — holding the last "
                                  "picture",
                      width, height);
    }
    return false;
}

bool YuvVideoMaterial::showsSoftwareFrame(const codec::VideoFrameRef &frame) const
{
    const AVFrame *a = frame.frame;
    const AVFrame *b = m_shownFrame.frame;
    if (!a || !b || a->hw_frames_ctx || !a->buf[0] || !b->buf[0])
        return false;
    return a->buf[0]->data == b->buf[0]->data && a->width == b->width && a->height == b->height
           && a->format == b->format && a->color_range == b->color_range && a->colorspace == b->colorspace;
}

void YuvVideoMaterial::rememberSoftwareFrame(codec::VideoFrameRef frame)
{
    m_shownFrame = std::move(frame);
}

void YuvVideoMaterial::ageHardwareGenerations()
{
    releaseHardware();
}

codec::SwsFallback &YuvVideoMaterial::swsFallback()
{
    if (!m_sws)
        m_sws = std::make_unique<codec::SwsFallback>();
    return *m_sws;
}

FieldDeinterlacer &YuvVideoMaterial::fields()
{
    if (!m_deinterlacer)
        m_deinterlacer = std::make_unique<FieldDeinterlacer>();
    return *m_deinterlacer;
}

void YuvVideoMaterial::suspendFields()
{
    if (!m_deinterlacer)
        return;
    clearExternalPlanes();
    m_deinterlacer->suspend();
}

} // namespace video
