#pragma once

#include <cstdint>
#include <memory>

namespace programimage {

// Something that keeps a frame's bytes alive when they are not a buffer of
// the frame's own, e.g. a readback buffer lent by its lane; destroying it
// hands the bytes back to wherever they came from.
class PixelOwner
{
public:
    virtual ~PixelOwner() = default;
};

// How a frame lets go of its pixels: a plain delete[] of its own buffer, or
// dropping the owner of borrowed bytes. Made from a default deleter, so a
// buffer of the frame's own (new[], make_unique) is assigned as before.
// Borrowed bytes live as long as the frame's pixels; release() does not
// keep them.
class PixelRelease
{
public:
    PixelRelease() noexcept = default;
    PixelRelease(std::default_delete<std::uint8_t[]>) noexcept {}
    explicit PixelRelease(std::unique_ptr<PixelOwner> owner) noexcept : m_owner(std::move(owner)) {}

    void operator()(std::uint8_t *pixels) noexcept
    {
        // Borrowed bytes go back once; whatever is owned after that (a
        // buffer given by reset()) is the frame's own.
        if (m_owner)
            m_owner.reset();
        else
            delete[] pixels;
    }

    bool borrowed() const noexcept { return m_owner != nullptr; }

private:
    std::unique_ptr<PixelOwner> m_owner;
};

using Pixels = std::unique_ptr<std::uint8_t[], PixelRelease>;

} // namespace programimage
