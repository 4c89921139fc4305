#include "engine/rt/RtGuard.h"

namespace rt {
namespace {
thread_local std::int32_t g_depth = 0;
}

bool inRtSection()
{
    return g_depth > 0;
}

void assertNotInRtSection(const char *where)
{
    (void)where;
}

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
