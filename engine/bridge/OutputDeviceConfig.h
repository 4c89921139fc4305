#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>

namespace engine {

// One place the buses play out: a hardware device or a virtual endpoint that
// an output leg pulls.
struct OutputDeviceConfig
{
    // Endpoint id: "backend:native id" for hardware, "kind:name" for a
    // virtual endpoint.
    QString id;
    // Must be even and at least 2.
    std::int32_t channelCount = 2;
    // Channel pair p (channels 2p and 2p+1) to the ids of the buses on it.
    QMap<std::int32_t, QList<QString>> pairBuses;
    // Another device of the same configuration that takes this one's buses
    // over when it is lost; empty for none.
    QString fallbackDeviceId;
    // Created through the engine's endpoint host, never looked up among
    // the hardware devices.
    bool virtualEndpoint = false;
    // Rate of a virtual endpoint; the engine reads 0 or less as 48000.
    std::int32_t sampleRate = 0;
};

} // namespace engine
