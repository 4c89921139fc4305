#pragma once

#include <QString>

#include <cstdint>

namespace engine {

// Something the audio facade reports as having gone wrong. Receivers log
// it: a warning fault as a warning, any other as critical.
struct EngineFault
{
    enum Kind : std::int32_t {
        Generic = 0,
        Device = 1, // a sink: an output device failed, vanished or moved
        Decode = 2,
        StateChange = 3,
    };

    // The source id, the device id or the engine's own name for the part.
    QString component;
    // The device the audio moved to; empty when it did not move.
    QString recoveredOnto;
    // A `Kind`; any other value counts as generic.
    std::int32_t kind = Generic;
    // Recoverable: the show goes on as it is.
    bool warning = false;
    QString message;

    friend bool operator==(const EngineFault &, const EngineFault &) = default;
};

} // namespace engine
