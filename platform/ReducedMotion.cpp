#include "platform/ReducedMotion.h"

#include <QtGlobal>

bool prefersReducedMotion()
{
    return prefersReducedMotion(systemPrefersReducedMotion);
}

bool prefersReducedMotion(const std::function<bool()> &systemPreference)
{
    // The variable can only force reduced motion on, never off.
    if (qEnvironmentVariableIntValue("HVX_REDUCE_MOTION") == 1)
        return true;
    return systemPreference && systemPreference();
}

bool systemPrefersReducedMotion()
{
    return false;
}
