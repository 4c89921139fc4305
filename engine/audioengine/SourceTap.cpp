#include "engine/audioengine/SourceTap.h"

namespace audioengine {

SourceTap::SourceTap(int channels, std::size_t frames)
    : ring(channels, frames)
{
}

SourceTap::SourceTap(rt::SpscRing &external)
    : ring(external.channels, 1)
    , externalRing(&external)
{
}

} // namespace audioengine
