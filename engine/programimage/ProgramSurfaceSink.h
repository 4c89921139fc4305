#pragma once

#include "engine/programimage/ProgramSurface.h"

#include <cstdint>

namespace programimage {

// A consumer that lends video surfaces for the compositor to fill on the
// GPU, so no pixel crosses to the CPU.
class ProgramSurfaceSink
{
public:
    virtual ~ProgramSurfaceSink() = default;

    // Fills in a surface to draw into; false when none is available now.
    virtual bool lendSurface(ProgramSurface &surface) = 0;
    // The surface is filled with the picture of the frame at `stampNs`. Called
    // on a thread that is neither the sink's nor the render thread.
    virtual void submitSurface(const ProgramSurface &surface, std::int64_t stampNs) = 0;
    // The surface comes back unfilled.
    virtual void returnSurface(const ProgramSurface &surface) = 0;
    virtual bool wantsSurface() const = 0;
    // The compositor dropped the tap (its device was lost); add it again.
    virtual void tapRetired() = 0;
};

} // namespace programimage
