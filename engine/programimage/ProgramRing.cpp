#include "engine/programimage/ProgramRing.h"

#include <algorithm>

namespace programimage {

ProgramRing::ProgramRing(std::int32_t depth) : m_ring(clampDepth(depth), kMaxDepth + 1) {}

std::int32_t ProgramRing::clampDepth(std::int32_t depth)
{
    return std::clamp(depth, 1, kMaxDepth);
}

void ProgramRing::setDepth(std::int32_t depth)
{
    std::lock_guard lock(m_mutex);
    m_ring.setDepth(clampDepth(depth));
}

std::int32_t ProgramRing::depth() const
{
    std::lock_guard lock(m_mutex);
    return m_ring.depth();
}

std::size_t ProgramRing::size() const
{
    std::lock_guard lock(m_mutex);
    return m_ring.size();
}

std::int64_t ProgramRing::newestStampNs() const
{
    std::lock_guard lock(m_mutex);
    return m_ring.newestStampNs();
}

void ProgramRing::push(ProgramFrame frame, std::int64_t /*stampNs*/)
{
    if (!frame.pixels)
        return;
    // The picture's own stamp orders the ring; the compositor passes the
    // same value as the argument.
    const std::int64_t stamp = frame.stampNs;
    const auto shared = std::make_shared<const ProgramFrame>(std::move(frame));
    {
        std::lock_guard lock(m_mutex);
        m_ring.push(shared, stamp);
    }
    // A refused picture is freed here, outside the lock.
}

void ProgramRing::flush()
{
    std::lock_guard lock(m_mutex);
    m_ring.clear();
}

std::int32_t ProgramRing::writableFrames() const
{
    return depth();
}

bool ProgramRing::consuming() const
{
    std::lock_guard lock(m_mutex);
    return m_consuming;
}

void ProgramRing::setConsuming(bool consuming)
{
    std::lock_guard lock(m_mutex);
    m_consuming = consuming;
}

bool ProgramRing::acceptsFormat(PixelFormat format) const
{
    if (format == PixelFormat::Rgba)
        return true;
    if (format != PixelFormat::Uyvy)
        return false;
    std::lock_guard lock(m_mutex);
    return m_acceptsUyvy;
}

void ProgramRing::setAcceptsUyvy(bool accepts)
{
    std::lock_guard lock(m_mutex);
    m_acceptsUyvy = accepts;
}

ProgramRing::Selection ProgramRing::selectFor(std::int64_t displayNs, std::int64_t lastStampNs) const
{
    std::lock_guard lock(m_mutex);
    return m_ring.selectFor(displayNs, lastStampNs);
}

} // namespace programimage
