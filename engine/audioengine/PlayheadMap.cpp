#include "engine/audioengine/PlayheadMap.h"

#include <algorithm>

namespace audioengine {
namespace {

constexpr std::int32_t kDefaultRate = 48000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

} // namespace

PlayheadMap::PlayheadMap(std::int32_t sampleRate)
    : m_sampleRate(sampleRate > 0 ? sampleRate : kDefaultRate)
{
}

std::int64_t PlayheadMap::framesToNs(std::int64_t frames, std::int32_t sampleRate)
{
    const std::int64_t rate = sampleRate > 0 ? sampleRate : kDefaultRate;
    return frames / rate * kNsPerSecond + frames % rate * kNsPerSecond / rate;
}

bool PlayheadMap::push(const PlayheadRecord &record)
{
    const std::uint64_t write = m_write.load(std::memory_order_relaxed);
    const std::uint64_t read = m_read.load(std::memory_order_acquire);
    if (write - read >= kCapacity) {
        m_dropped.fetch_add(1, std::memory_order_acq_rel);
        return false;
    }
    m_records[write % kCapacity] = record;
    m_write.store(write + 1, std::memory_order_release);
    return true;
}

PlayheadSample PlayheadMap::resolve(std::int64_t framesConsumed)
{
    std::uint64_t read = m_read.load(std::memory_order_relaxed);
    const std::uint64_t write = m_write.load(std::memory_order_acquire);
    while (read != write && m_records[read % kCapacity].tapFrame <= framesConsumed) {
        m_current = m_records[read % kCapacity];
        m_valid = true;
        ++read;
        m_read.store(read, std::memory_order_release);
    }

    PlayheadSample sample;
    sample.framesConsumed = framesConsumed;
    sample.sampleRate = m_sampleRate;
    if (!m_valid)
        return sample;

    const std::int64_t elapsed = std::max<std::int64_t>(0, framesConsumed - m_current.tapFrame);
    sample.positionNs = m_current.mediaNs + framesToNs(elapsed * m_current.tempoPercent) / 100;
    sample.section = m_current.section;
    sample.pass = m_current.pass;
    sample.anchorFrame = m_current.tapFrame;
    sample.anchorNs = m_current.mediaNs;
    sample.tempoPercent = m_current.tempoPercent;
    sample.valid = true;
    return sample;
}

void PlayheadMap::reset()
{
    m_read.store(m_write.load(std::memory_order_acquire), std::memory_order_release);
    m_current = PlayheadRecord{};
    m_valid = false;
}

} // namespace audioengine
