#pragma once

#include "engine/programimage/PixelFormat.h"
#include "engine/programimage/PixelRelease.h"

#include <cstdint>
#include <memory>

namespace programimage {

// One composed program picture as the compositor read it back. Move-only:
// copying one means copying its bytes, which only copy() does.
struct ProgramFrame
{
    ProgramFrame() = default;
    ProgramFrame(ProgramFrame &&) noexcept = default;
    ProgramFrame &operator=(ProgramFrame &&) noexcept = default;
    ProgramFrame(const ProgramFrame &) = delete;
    ProgramFrame &operator=(const ProgramFrame &) = delete;

    // A new buffer with the same bytes and the same description; a frame
    // without pixels (or whose copy cannot be allocated) gives no pixels.
    ProgramFrame copy() const;

    Pixels pixels; // empty when the readback produced nothing
    std::uint64_t byteCount = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t stampNs = 0; // the media-clock time the picture was composed for
    PixelFormat format = PixelFormat::Rgba;
};

} // namespace programimage
