#pragma once

namespace audioengine {

// One bus channel's meter reading: largest absolute sample and RMS.
struct BusChannelLevel
{
    float peak = 0.0f;
    float rms = 0.0f;
};

} // namespace audioengine
