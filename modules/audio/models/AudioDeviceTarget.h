#pragma once

#include <QString>

#include <cstdint>

// One place a bus's audio goes: a stereo pair of an audio device, or the
// audio endpoint of an NDI sender's leg.
struct AudioDeviceTarget
{
    // The physical output the leg points at; empty in a parsed address.
    QString outputId;
    // The audio device's id; for an NDI sender, the sender output's own id.
    QString deviceId;
    // 1-based: pair 1 is channels 1 and 2.
    std::int32_t channelPair = 0;
    // The output's audio backend number; 0 when none is recorded.
    std::int32_t backend = 0;
    bool virtualEndpoint = false;

    friend bool operator==(const AudioDeviceTarget &, const AudioDeviceTarget &) = default;
};
