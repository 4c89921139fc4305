#pragma once

#include "engine/codec/VideoFrameRef.h"
#include "modules/video/runtime/ColorTransform.h"
#include "modules/video/runtime/UploadPath.h"

#include <QByteArray>
#include <QSize>
#include <QtQuick/QSGMaterial>

#include <cstdint>
#include <memory>

class QRhi;
class QRhiTexture;

namespace codec {
class SwsFallback;
}

namespace video {

class FieldDeinterlacer;
class HardwareFrameTextures;
class PlaneTexture;

// Draws one video picture: a luma plane and an interleaved chroma plane
// turned into display colour by the nv12 shaders. It shows uploaded
// software planes, a hardware frame wrapped as native textures, or textures
// rendered elsewhere (its deinterlacer's output). Render thread only.
class YuvVideoMaterial : public QSGMaterial
{
public:
    enum SampleFormat : std::uint8_t { Samples8 = 0, Samples16 = 1 };
    enum ChromaHeight : std::uint8_t { ChromaHalf = 0, ChromaFull = 1 };

    YuvVideoMaterial();
    ~YuvVideoMaterial() override;

    QSGMaterialType *type() const override;
    QSGMaterialShader *createShader(QSGRendererInterface::RenderMode mode) const override;
    int compare(const QSGMaterial *other) const override;

    void setFrame(QByteArray luma, QByteArray chroma, QSize size, const ColorTransform &transform,
                  SampleFormat format, ChromaHeight chromaHeight, std::shared_ptr<const void> keepAlive);
    void setNativeFrame(codec::VideoFrameRef frame, QSize size, const ColorTransform &transform,
                        SampleFormat format);
    void setExternalPlanes(QRhiTexture *y, QRhiTexture *uv, QSize size, const ColorTransform &transform,
                           SampleFormat format);
    void clearExternalPlanes();
    // Wraps a pending hardware frame; true when the planes show it.
    bool ensureNativeTextures(QRhi *rhi);

    bool showsSoftwareFrame(const codec::VideoFrameRef &frame) const;
    void rememberSoftwareFrame(codec::VideoFrameRef frame);
    void ageHardwareGenerations();
    codec::SwsFallback &swsFallback();
    FieldDeinterlacer &fields();
    FieldDeinterlacer *deinterlacer() const { return m_deinterlacer.get(); }
    void suspendFields();

    PlaneTexture *luma() const { return m_luma.get(); }
    PlaneTexture *chroma() const { return m_chroma.get(); }
    QSize frameSize() const { return m_frameSize; }
    const ColorTransform &transform() const { return m_transform; }
    SampleFormat sampleFormat() const { return m_sampleFormat; }
    bool nativePending() const { return m_nativePending; }
    bool nativeReady() const { return m_nativeReady; }
    const HardwareFrameTextures *hardwareTextures() const { return m_hardwareTextures.get(); }

    // Raised by uploadVideoFrame (and nativeUploadCount by the wrapping).
    int readbackCount = 0;
    UploadPath lastUploadPath = UploadPath::None;
    int zeroCopyCount = 0;
    int repeatCount = 0;
    int nativeUploadCount = 0;

private:
    void applyFormat(SampleFormat format);
    void releaseHardware();

    std::unique_ptr<PlaneTexture> m_luma;
    std::unique_ptr<PlaneTexture> m_chroma;
    std::unique_ptr<codec::SwsFallback> m_sws;
    QSize m_frameSize{-1, -1};
    ColorTransform m_transform;
    SampleFormat m_sampleFormat = Samples8;
    codec::VideoFrameRef m_nativeFrame;
    bool m_nativePending = false;
    bool m_nativeReady = false;
    std::unique_ptr<HardwareFrameTextures> m_hardwareTextures;
    codec::VideoFrameRef m_shownFrame;
    std::unique_ptr<FieldDeinterlacer> m_deinterlacer;
};

} // namespace video
