#pragma once

#include "engine/codec/PlaybackVerdict.h"

namespace codec {

// Whether an optimized copy (8-bit 4:2:0 H.264) would move a file from a CPU
// path onto a GPU path: the file plays on the CPU for a reason a new H.264
// copy removes, and its pictures can become such a copy without loss.
bool optimizeCanHelp(const PlaybackVerdict &verdict);

} // namespace codec
