#pragma once

#include "engine/codec/FieldScan.h"
#include "modules/video/runtime/DeinterlacePass.h"

#include <QSize>

#include <memory>

class QRhi;
class QRhiCommandBuffer;

namespace codec {
class VideoFrameRef;
}

namespace video {

class YuvVideoMaterial;

// Shows an interlaced source one field at a time: each new frame is uploaded
// into a staging material, copied into the pass's history once, and every
// field asked for is built as a full picture that the layer's material then
// samples as external planes. Render thread only.
class FieldDeinterlacer
{
public:
    FieldDeinterlacer();
    ~FieldDeinterlacer();
    FieldDeinterlacer(const FieldDeinterlacer &) = delete;
    FieldDeinterlacer &operator=(const FieldDeinterlacer &) = delete;

    bool upload(const codec::VideoFrameRef &frame);
    void showField(int field, codec::FieldScan::Mode mode);
    void suspend();
    QSize frameSize() const;

    // Records the pending field's passes before the scene graph draws; false
    // when the field could not be built (the target then shows its own
    // planes again).
    bool render(QRhi *rhi, QRhiCommandBuffer *cb, YuvVideoMaterial &target);
    bool renderPass(QRhi *rhi, QRhiCommandBuffer *cb);

    YuvVideoMaterial &staging() { return *m_staging; }
    const DeinterlacePass &pass() const { return m_pass; }
    bool needsIngest() const { return m_needsIngest; }
    bool fieldPending() const { return m_fieldPending; }
    bool unavailable() const { return m_unavailable; }
    int field() const { return m_field; }
    codec::FieldScan::Mode mode() const { return m_mode; }

private:
    std::unique_ptr<YuvVideoMaterial> m_staging;
    DeinterlacePass m_pass;
    bool m_needsIngest = false;
    bool m_fieldPending = false;
    bool m_unavailable = false;
    int m_field = 0;
    codec::FieldScan::Mode m_mode = codec::FieldScan::Mode::Bob;
};

} // namespace video
