#pragma once

#include <cstdint>

// Real-time section checks are on in debug builds (NDEBUG not defined) and in
// sanitizer builds, whatever their optimisation; elsewhere the check
// compiles to nothing.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HVX_RT_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HVX_RT_CHECKS 1
#endif
#endif
#ifndef HVX_RT_CHECKS
#define HVX_RT_CHECKS 0
#endif

// Marks the stretch of a thread that runs inside a real-time callback, so code
// that may block, allocate or log can tell where it is called from.
namespace rt {

// True while the calling thread is inside at least one RtGuard.
bool inRtSection();

namespace detail {
// Prints "<where> called inside a real-time section" to standard error and
// aborts. Kept out of line so the check adds only a branch to its callers.
[[noreturn]] void rtSectionViolation(const char *where);
} // namespace detail

// Called first by code that may block, allocate or log; `where` names the
// caller. Where checks are on, being inside a real-time section is a
// programming error that would make a device callback miss its deadline, so
// it stops the program at once with the caller's name instead of letting a
// glitch surface later.
inline void assertNotInRtSection(const char *where)
{
#if HVX_RT_CHECKS
    if (inRtSection())
        detail::rtSectionViolation(where);
#else
    (void)where;
#endif
}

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
