#include "modules/video/runtime/HardwareFrameTextures.h"

#include "engine/codec/SurfaceDescription.h"

namespace video {

HardwareFrameTextures::~HardwareFrameTextures()
{
    release();
}

HardwareSurface HardwareFrameTextures::describe(const codec::VideoFrameRef &frame)
{
    const codec::SurfaceDescription description = codec::describeSurface(frame);
    HardwareSurface surface;
    if (!description.sampleable)
        return surface;
    surface.ok = true;
    surface.sampleFormat = description.tenBit ? 1 : 0;
    surface.fullRange = description.fullRange;
    surface.lumaSize = QSize(description.lumaWidth, description.lumaHeight);
    surface.chromaSize = QSize(description.chromaWidth, description.chromaHeight);
    return surface;
}

bool HardwareFrameTextures::acquire(QRhi *rhi, const codec::VideoFrameRef &frame, NativePlane *luma,
                                    NativePlane *chroma)
{
    if (!rhi || !luma || !chroma || !describe(frame).ok)
        return false;
    // A described surface that this platform cannot wrap.
    ++m_acquireFailures;
    return false;
}

void HardwareFrameTextures::release() {}

bool HardwareFrameTextures::finalizeNativePlaneView(QRhi *, QRhiTexture *, int, bool)
{
    return true;
}

} // namespace video
