#include "engine/audioengine/EngineCommand.h"

namespace audioengine {

EngineCommand EngineCommand::forSource(Kind kind, std::uint32_t source, double fadeMs, std::int64_t positionNs,
                                       std::int64_t atNs)
{
    EngineCommand command;
    command.kind = kind;
    command.source = source;
    command.value = fadeMs;
    command.positionNs = positionNs;
    command.atNs = atNs;
    return command;
}

EngineCommand EngineCommand::forBus(Kind kind, int bus, std::uint8_t flag, double value)
{
    EngineCommand command;
    command.kind = kind;
    // A bus index that does not fit travels as -1, which names no bus.
    command.bus = bus >= -1 && bus <= INT16_MAX ? static_cast<std::int16_t>(bus) : std::int16_t(-1);
    command.flag = flag;
    command.value = value;
    return command;
}

} // namespace audioengine
