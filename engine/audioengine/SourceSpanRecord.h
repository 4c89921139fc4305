#pragma once

#include "engine/timeline/PresentedSpan.h"

#include <cstdint>

namespace audioengine {

// One entry of the engine's presented-span queue.
struct SourceSpanRecord
{
    std::uint32_t source = 0;
    timeline::PresentedSpan span;
};

} // namespace audioengine
