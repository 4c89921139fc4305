#pragma once

#include <cstdint>

namespace audioengine {

// A gain ramp: where the gain is heading and how far it moves per frame.
// Small enough to be stored and loaded as one atomic word, so the audio
// thread never sees the target of one ramp with the step of another.
struct Ramp
{
    float target = 1.0f;
    // A step of 1 or more jumps. The step is per frame for a change of one
    // full unit of gain, so a ramp from 0.5 to 1 takes half the ramp time.
    float step = 1.0f;

    // Step of a `rampMs` ramp at `sampleRate`; a jump (1) when the ramp is
    // shorter than one frame or either argument is not positive.
    static float stepFor(double rampMs, int sampleRate);
    // Step of the default 20 ms ramp.
    static float defaultStep(int sampleRate);

    // Gain at the first frame of a stretch that starts at `current`.
    float startGain(float current) const;
    // Gain reached after `frames` frames from `start`: moved towards the
    // target by step x frames, and exactly the target once within reach.
    float endGain(float start, std::int64_t frames) const;

    friend bool operator==(const Ramp &, const Ramp &) = default;
};

} // namespace audioengine
