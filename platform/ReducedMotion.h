#pragma once

#include <functional>

// Whether the user interface should reduce its animations, decided once at
// start-up. HVX_REDUCE_MOTION=1 forces it on; any other value leaves the
// decision to the system's accessibility preference.
bool prefersReducedMotion();

// The same rule with the system preference supplied by the caller (tests).
bool prefersReducedMotion(const std::function<bool()> &systemPreference);

// The system's reduce-motion preference. Linux desktops offer no common
// setting for it, so this answers false.
bool systemPrefersReducedMotion();
