#pragma once

#include <QString>

#include <cstdint>

namespace engine {

// One place audio can go, as the audio settings list it.
struct AudioDeviceInfo
{
    QString id;
    QString name;
    std::int32_t channelCount = 2;

    friend bool operator==(const AudioDeviceInfo &, const AudioDeviceInfo &) = default;
};

} // namespace engine
