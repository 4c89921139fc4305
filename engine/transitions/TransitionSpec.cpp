#include "engine/transitions/TransitionSpec.h"

namespace transitions {

bool isCut(const TransitionSpec &spec)
{
    return spec.type == TransitionSpec::Cut || spec.durationNs < 1;
}

} // namespace transitions
