#include "engine/transitions/LayerAnimation.h"

namespace transitions {

bool isCut(const LayerAnimation &animation)
{
    return animation.kind == LayerAnimation::None || animation.durationNs <= 0;
}

} // namespace transitions
