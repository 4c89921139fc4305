#include "modules/video/runtime/FieldDeinterlacer.h"

#include "modules/video/runtime/PlaneTexture.h"
#include "modules/video/runtime/RenderLogging.h"
#include "modules/video/runtime/UploadVideoFrame.h"
#include "modules/video/runtime/YuvVideoMaterial.h"

namespace video {

FieldDeinterlacer::FieldDeinterlacer()
    : m_staging(std::make_unique<YuvVideoMaterial>())
{
}

FieldDeinterlacer::~FieldDeinterlacer() = default;

bool FieldDeinterlacer::upload(const codec::VideoFrameRef &frame)
{
    if (!uploadVideoFrame(frame, m_staging.get()))
        return false;
    m_needsIngest = true;
    m_fieldPending = true;
    return true;
}

void FieldDeinterlacer::showField(int field, codec::FieldScan::Mode mode)
{
    m_field = field;
    m_mode = mode;
    m_fieldPending = true;
}

void FieldDeinterlacer::suspend()
{
    m_needsIngest = false;
    m_pass.resetHistory();
}

QSize FieldDeinterlacer::frameSize() const
{
    return m_staging->frameSize();
}

bool FieldDeinterlacer::render(QRhi *rhi, QRhiCommandBuffer *cb, YuvVideoMaterial &target)
{
    if (!m_fieldPending)
        return true;
    const bool want16 = m_staging->sampleFormat() == YuvVideoMaterial::Samples16;
    if (!m_pass.ensure(rhi, m_staging->frameSize(), want16)) {
        if (!m_unavailable)
            qCWarning(lcAvRender, "deinterlace pass unavailable; the layer shows its fields woven");
        m_unavailable = true;
        m_needsIngest = false;
        target.clearExternalPlanes();
        return false;
    }
    if (renderPass(rhi, cb)) {
        m_fieldPending = false;
        target.setExternalPlanes(m_pass.outputLuma(), m_pass.outputChroma(), m_staging->frameSize(),
                                 m_staging->transform(),
                                 m_pass.use16() ? YuvVideoMaterial::Samples16 : YuvVideoMaterial::Samples8);
        return true;
    }
    target.clearExternalPlanes();
    return false;
}

bool FieldDeinterlacer::renderPass(QRhi *rhi, QRhiCommandBuffer *cb)
{
    if (m_needsIngest) {
        if (!rhi || !cb)
            return false;
        m_staging->ensureNativeTextures(rhi);
        QRhiResourceUpdateBatch *batch = rhi->nextResourceUpdateBatch();
        m_staging->luma()->commitTextureOperations(rhi, batch);
        m_staging->chroma()->commitTextureOperations(rhi, batch);
        cb->resourceUpdate(batch);
        QRhiTexture *luma = m_staging->luma()->rhiTexture();
        QRhiTexture *chroma = m_staging->chroma()->rhiTexture();
        const bool chromaHalf = chroma && chroma->pixelSize().height() < m_staging->frameSize().height();
        if (!m_pass.ingest(cb, luma, chroma, chromaHalf))
            return false;
        m_needsIngest = false;
    }
    return m_pass.render(cb, m_field, m_mode);
}

} // namespace video
