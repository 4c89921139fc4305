#pragma once

#include "engine/audioengine/Engine.h"
#include "engine/audioengine/TapBinding.h"

#include <string>
#include <vector>

namespace audioengine {

// A live source whose rings another engine writes. Registered by the live
// source operations; none exist yet, so the list stays empty.
struct Engine::ExternalNode
{
    std::string id;
    int sampleRate = 0;
    std::vector<TapBinding> bindings;
};

} // namespace audioengine
