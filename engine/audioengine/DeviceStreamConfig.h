#pragma once

#include <string>

namespace audioengine {

// What a backend opens: one output stream on one device.
struct DeviceStreamConfig
{
    std::string deviceId;   // "<backend>:<native-id>"
    std::string deviceName; // display name, for messages
    int sampleRate = 48000;
    int channels = 2;
    int bufferFrames = 256;
};

} // namespace audioengine
