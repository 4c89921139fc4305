#pragma once

namespace leg {

// One frame period of endpoint audio, planar 32-bit float. The channel
// pointers stay valid until the next audio send.
struct AudioSubmission
{
    const float *const *channels = nullptr;
    int channelCount = 0;
    int frames = 0;
    int sampleRate = 0;
};

} // namespace leg
