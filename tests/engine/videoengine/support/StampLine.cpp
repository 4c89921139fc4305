#include "tests/engine/videoengine/support/StampLine.h"

#include <cstdlib>
#include <limits>

namespace videotest {

namespace {

std::int64_t saturate(__int128 value)
{
    if (value > std::numeric_limits<std::int64_t>::max())
        return std::numeric_limits<std::int64_t>::max();
    if (value < std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Rounded to the nearest nanosecond, halves upwards, on both sides of 0,
// so that equal steps in stamps stay equal steps in nanoseconds.
std::int64_t toNs(std::int64_t stamp, std::int64_t num, std::int64_t den)
{
    if (num <= 0 || den <= 0)
        return 0;
    const __int128 twice = static_cast<__int128>(stamp) * num * 2'000'000'000 + den;
    const __int128 divisor = static_cast<__int128>(den) * 2;
    __int128 quotient = twice / divisor;
    if (twice % divisor != 0 && twice < 0)
        --quotient; // floor, not truncation
    return saturate(quotient);
}

} // namespace

StampLine::StampLine(std::int64_t maxStepNs) : m_maxStepNs(maxStepNs) {}

void StampLine::reset()
{
    m_started = false;
    m_offsetNs = 0;
    m_streams.clear();
}

StampLine::Stream &StampLine::streamAt(int stream)
{
    const auto index = static_cast<std::size_t>(stream < 0 ? 0 : stream);
    if (m_streams.size() <= index)
        m_streams.resize(index + 1);
    return m_streams[index];
}

StampLine::Placed StampLine::place(int stream, std::int64_t stamp, std::int64_t timeBaseNum,
                                   std::int64_t timeBaseDen, int wrapBits, std::int64_t expectedStepNs)
{
    Stream &s = streamAt(stream);
    std::int64_t unwrapped = stamp + s.wrapOffset;
    if (s.seen && wrapBits > 0 && wrapBits < 63) {
        const std::int64_t period = std::int64_t{1} << wrapBits;
        const std::int64_t step = unwrapped - s.lastUnwrapped;
        if (step < -period / 2)
            s.wrapOffset += period;
        else if (step > period / 2)
            s.wrapOffset -= period;
        unwrapped = stamp + s.wrapOffset;
    }

    const std::int64_t converted = toNs(unwrapped, timeBaseNum, timeBaseDen);
    if (!m_started) {
        m_started = true;
        m_offsetNs = -converted;
    }
    Placed placed{saturate(static_cast<__int128>(converted) + m_offsetNs), false};
    if (s.seen) {
        const __int128 step = static_cast<__int128>(placed.ns) - s.lastNs;
        if (step > m_maxStepNs || step < -static_cast<__int128>(m_maxStepNs)) {
            const std::int64_t wanted = s.lastNs + (expectedStepNs > 0 ? expectedStepNs : 0);
            m_offsetNs = saturate(static_cast<__int128>(m_offsetNs) + wanted - placed.ns);
            placed.ns = wanted;
            placed.broke = true;
        }
    }
    s.seen = true;
    s.lastUnwrapped = unwrapped;
    s.lastNs = placed.ns;
    return placed;
}

} // namespace videotest
