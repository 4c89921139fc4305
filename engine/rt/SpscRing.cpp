#include "engine/rt/SpscRing.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace rt {
namespace {

std::uint64_t ringCapacity(std::uint64_t frames)
{
    // bit_ceil is undefined past the largest power of two; such a ring could
    // never be allocated anyway, so let the allocation report it.
    constexpr std::uint64_t kLargest = std::uint64_t{1} << 63;
    if (frames > kLargest)
        return kLargest;
    return std::bit_ceil(std::max<std::uint64_t>(frames, 1));
}

} // namespace

SpscRing::SpscRing(std::int32_t channelCount, std::uint64_t frames)
    : channels(std::max<std::int32_t>(channelCount, 0))
    , capacity(ringCapacity(frames))
    , mask(capacity - 1)
    , buffers(new float *[static_cast<std::size_t>(channels)]())
{
    for (std::int32_t c = 0; c < channels; ++c)
        buffers[c] = new float[capacity]();
}

SpscRing::~SpscRing()
{
    for (std::int32_t c = 0; c < channels; ++c)
        delete[] buffers[c];
    delete[] buffers;
}

std::uint64_t SpscRing::freeSpace() const
{
    return capacity - (writeCount.load(std::memory_order_relaxed) - readCount.load(std::memory_order_acquire));
}

std::uint64_t SpscRing::available() const
{
    return writeCount.load(std::memory_order_acquire) - readCount.load(std::memory_order_relaxed);
}

std::uint64_t SpscRing::unread() const
{
    return writeCount.load(std::memory_order_acquire) - readCount.load(std::memory_order_acquire);
}

std::uint64_t SpscRing::write(const float *const *channelPointers, std::uint64_t frames)
{
    const std::uint64_t start = writeCount.load(std::memory_order_relaxed);
    const std::uint64_t take = std::min(frames, freeSpace());
    if (take == 0)
        return 0;
    // At most two runs: up to the end of the buffer, then from its start.
    const std::uint64_t slot = start & mask;
    const std::uint64_t first = std::min(take, capacity - slot);
    for (std::int32_t c = 0; c < channels; ++c) {
        std::memcpy(buffers[c] + slot, channelPointers[c], first * sizeof(float));
        std::memcpy(buffers[c], channelPointers[c] + first, (take - first) * sizeof(float));
    }
    writeCount.store(start + take, std::memory_order_release);
    return take;
}

std::uint64_t SpscRing::read(float *const *channelPointers, std::uint64_t frames)
{
    const std::uint64_t start = readCount.load(std::memory_order_relaxed);
    const std::uint64_t take = std::min(frames, available());
    if (take == 0)
        return 0;
    const std::uint64_t slot = start & mask;
    const std::uint64_t first = std::min(take, capacity - slot);
    for (std::int32_t c = 0; c < channels; ++c) {
        std::memcpy(channelPointers[c], buffers[c] + slot, first * sizeof(float));
        std::memcpy(channelPointers[c] + first, buffers[c], (take - first) * sizeof(float));
    }
    readCount.store(start + take, std::memory_order_release);
    return take;
}

} // namespace rt
