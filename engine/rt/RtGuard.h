#pragma once

#include <cstdint>

// Marks the stretch of a thread that runs inside a real-time callback, so code
// that may block, allocate or log can tell where it is called from.
namespace rt {

// True while the calling thread is inside at least one RtGuard.
bool inRtSection();

// Hook called first by code that may block or allocate; `where` names the
// caller. It performs no check: it is the one place a debug check can go.
void assertNotInRtSection(const char *where);

// Scope marker for a real-time section. Guards nest; the destructor restores
// the depth it found instead of decrementing, so an unbalanced inner guard
// cannot leave the thread marked.
class RtGuard
{
public:
    RtGuard();
    ~RtGuard();

    RtGuard(const RtGuard &) = delete;
    RtGuard &operator=(const RtGuard &) = delete;

private:
    std::int32_t m_saved;
};

} // namespace rt
