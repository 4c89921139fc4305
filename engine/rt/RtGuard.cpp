#include "engine/rt/RtGuard.h"

#include <cstdio>
#include <cstdlib>

namespace rt {
namespace {
thread_local std::int32_t g_depth = 0;
}

bool inRtSection()
{
    return g_depth > 0;
}

namespace detail {
void rtSectionViolation(const char *where)
{
    std::fprintf(stderr, "%s called inside a real-time section\n", where ? where : "(unnamed)");
    std::fflush(stderr);
    std::abort();
}
} // namespace detail

RtGuard::RtGuard()
    : m_saved(g_depth)
{
    g_depth = m_saved + 1;
}

RtGuard::~RtGuard()
{
    g_depth = m_saved;
}

} // namespace rt
