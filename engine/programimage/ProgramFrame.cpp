#include "engine/programimage/ProgramFrame.h"

#include <algorithm>
#include <new>

namespace programimage {

ProgramFrame ProgramFrame::copy() const
{
    ProgramFrame result;
    result.width = width;
    result.height = height;
    result.stampNs = stampNs;
    result.format = format;
    if (!pixels || byteCount == 0)
        return result;
    result.pixels.reset(new (std::nothrow) std::uint8_t[byteCount]);
    if (!result.pixels)
        return result;
    std::copy_n(pixels.get(), byteCount, result.pixels.get());
    result.byteCount = byteCount;
    return result;
}

} // namespace programimage
