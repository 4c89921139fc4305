#pragma once

#include "engine/programimage/PixelFormat.h"
#include "engine/programimage/ProgramFrame.h"

#include <cstdint>

namespace programimage {

// Where composed program pictures go after readback: program rings for the
// output legs, and other frame taps.
class ProgramFrameSink
{
public:
    virtual ~ProgramFrameSink() = default;

    virtual void push(ProgramFrame frame, std::int64_t stampNs) = 0;
    virtual void flush() = 0;
    virtual std::int32_t writableFrames() const = 0;
    virtual bool consuming() const = 0;
    virtual bool acceptsFormat(PixelFormat format) const = 0;
};

} // namespace programimage
