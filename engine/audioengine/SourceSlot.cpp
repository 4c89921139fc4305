#include "engine/audioengine/SourceSlot.h"

namespace audioengine {

void Engine::SourceSlot::reset()
{
    state = Free;
    bindings.clear();
    transportCommands = 0;
}

} // namespace audioengine
