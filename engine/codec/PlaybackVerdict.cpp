#include "engine/codec/PlaybackVerdict.h"

namespace codec {

void markStill(PlaybackVerdict &verdict)
{
    verdict.path = PlaybackPath::Still;
    verdict.reason = PlaybackReason::None;
    verdict.detail = "a still: decoded once, uploaded once";
}

} // namespace codec
