#pragma once

#include "engine/audioengine/EngineConstants.h"

#include <cstdint>

namespace audioengine {

// One record of the engine's command ring: copied whole, never allocates.
struct EngineCommand
{
    enum Kind : std::uint8_t {
        Play = 0,
        Stop = 1,
        Pause = 2,
        Seek = 3,
        PlayFrom = 4,
        Continue = 5,
        BusGain = 6,
        BusEqBand = 7,
        BusEqEnabled = 8,
        BusMono = 9,
    };

    std::uint8_t kind = Play;
    // The band for BusEqBand, the on/off value for BusEqEnabled and BusMono.
    std::uint8_t flag = 0;
    std::int16_t bus = -1;
    std::uint32_t source = kInvalidSource;
    // Fade in ms (Play, Stop, Pause), linear gain (BusGain) or dB (BusEqBand).
    double value = 0.0;
    std::int64_t positionNs = 0;
    std::int64_t atNs = kNoSchedule;

    // Commands about a source's transport are never lost to a full ring;
    // bus settings may be, the next change sends them again.
    bool isTransport() const { return kind <= Continue; }

    static EngineCommand forSource(Kind kind, std::uint32_t source, double fadeMs, std::int64_t positionNs,
                                   std::int64_t atNs);
    static EngineCommand forBus(Kind kind, int bus, std::uint8_t flag, double value);
};

static_assert(sizeof(EngineCommand) == 32, "commands are 32-byte records");

} // namespace audioengine
