#include "engine/audioengine/FlushToZeroScope.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace audioengine {

namespace {

#if defined(__x86_64__) || defined(_M_X64)
// MXCSR bit 15: results that would be denormal become zero.
constexpr std::uint64_t kFlushBit = 0x8000;

std::uint64_t readControl()
{
    return _mm_getcsr();
}

void writeControl(std::uint64_t value)
{
    _mm_setcsr(static_cast<unsigned int>(value));
}
#elif defined(__aarch64__)
// FPCR bit 24 (FZ).
constexpr std::uint64_t kFlushBit = std::uint64_t{1} << 24;

std::uint64_t readControl()
{
    std::uint64_t value;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(value));
    return value;
}

void writeControl(std::uint64_t value)
{
    __asm__ __volatile__("msr fpcr, %0" : : "r"(value));
}
#else
constexpr std::uint64_t kFlushBit = 0;

std::uint64_t readControl()
{
    return 0;
}

void writeControl(std::uint64_t) {}
#endif

} // namespace

FlushToZeroScope::FlushToZeroScope()
    : m_saved(readControl())
{
    if ((m_saved & kFlushBit) != kFlushBit)
        writeControl(m_saved | kFlushBit);
}

FlushToZeroScope::~FlushToZeroScope()
{
    writeControl(m_saved);
}

} // namespace audioengine
