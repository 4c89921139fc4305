#pragma once

#include "engine/programimage/ProgramSurface.h"

#include <cstdint>
#include <functional>
#include <memory>

class QRhi;
class QRhiCommandBuffer;
class QRhiTexture;

namespace video::detail {

// Draws the composed canvas into a surface lent by a surface sink: the
// platform half of a surface tap, one per tap, render thread only.
class SurfaceFiller
{
public:
    struct Fill
    {
        programimage::ProgramSurface surface;
        // Hands the filled surface to its sink; may run on another thread.
        std::function<void(const programimage::ProgramSurface &)> onFilled;
    };

    struct SlotRead
    {
        void *fence = nullptr;
        std::uint64_t value = 0;
    };

    virtual ~SurfaceFiller() = default;

    // Records the fill into the frame's command buffer; false when the
    // surface cannot be filled here (it then goes back unfilled).
    virtual bool begin(QRhi *rhi, QRhiCommandBuffer *cb, QRhiTexture *source, const Fill &fill) = 0;
    // After the frame was submitted.
    virtual bool finish(QRhi *rhi, QRhiTexture *source, const Fill &fill) = 0;
    // The fence after which the filler no longer reads the slot texture.
    virtual SlotRead lastSlotRead() const { return {}; }
    virtual void release() = 0;

    // The filler of this platform. Lent surfaces can only be wrapped as
    // render targets through a native surface cache, which this build's
    // graphics layer does not offer: every fill fails to begin.
    static std::unique_ptr<SurfaceFiller> createForPlatform();
};

} // namespace video::detail
