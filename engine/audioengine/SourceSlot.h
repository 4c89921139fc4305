#pragma once

#include "engine/audioengine/Engine.h"
#include "engine/audioengine/TapBinding.h"

#include <cstdint>
#include <vector>

namespace audioengine {

// A loaded source: the handle it answers to and its tap bindings. Created on
// first use and kept for the engine's life.
struct alignas(64) Engine::SourceSlot
{
    enum State : std::uint8_t { Free = 0, Loaded = 1 };

    std::uint8_t state = Free;
    std::uint32_t handle = kInvalidSource;
    std::vector<TapBinding> bindings;
    // Transport commands taken for this source since it was loaded.
    std::uint64_t transportCommands = 0;

    bool isLoaded() const { return state == Loaded; }
    // Back to a free slot; the caller has closed the bindings.
    void reset();
};

} // namespace audioengine
