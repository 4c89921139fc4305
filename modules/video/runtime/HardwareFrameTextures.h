#pragma once

#include <QSize>
#include <QtGlobal>

#include <cstdint>

class QRhi;
class QRhiTexture;

namespace codec {
class VideoFrameRef;
}

namespace video {

// A native GPU texture of one plane of a hardware frame.
struct NativePlane
{
    quint64 object = 0;
    int plane = 0;
    int layout = 0;
};

// Whether a hardware frame's surface can be sampled in place, and how.
struct HardwareSurface
{
    bool ok = false;
    std::uint8_t sampleFormat = 0; // 1: 16-bit samples
    bool fullRange = false;
    QSize lumaSize{-1, -1};
    QSize chromaSize{-1, -1};
};

// Wraps the planes of a decoded hardware frame as native textures so that a
// material samples the decoder's memory without a copy. This platform has no
// surface that can be sampled in place (see codec::describeSurface):
// `describe` never succeeds, so hardware frames are read back and uploaded,
// and `acquire` has nothing to wrap. The interface stays so that a platform
// with zero-copy import slots in here.
class HardwareFrameTextures
{
public:
    HardwareFrameTextures() = default;
    ~HardwareFrameTextures();
    HardwareFrameTextures(const HardwareFrameTextures &) = delete;
    HardwareFrameTextures &operator=(const HardwareFrameTextures &) = delete;

    static HardwareSurface describe(const codec::VideoFrameRef &frame);

    // Fills both planes and returns true when the frame was wrapped. A
    // frame `describe` rejects, or a missing argument, fails without
    // counting.
    bool acquire(QRhi *rhi, const codec::VideoFrameRef &frame, NativePlane *luma, NativePlane *chroma);
    // Lets go of everything wrapped so far.
    void release();
    // Planes wrapped here need no extra view.
    static bool finalizeNativePlaneView(QRhi *rhi, QRhiTexture *texture, int plane, bool rg16);

    int acquireFailures() const { return m_acquireFailures; }

private:
    int m_acquireFailures = 0;
};

} // namespace video
