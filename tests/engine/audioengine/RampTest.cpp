#include "engine/audioengine/Ramp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using audioengine::Ramp;

TEST(RampTest, StepIsOneOverTheRampFramesAndJumpsBelowOneFrame)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double rampMs;
        int sampleRate;
        float step;
    } cases[] = {
        {20.0, 48000, 1.0f / 960.0f},
        {50.0, 44100, static_cast<float>(1.0 / 2205.0)},
        {10.0, 48000, 1.0f / 480.0f},
        {0.0, 48000, 1.0f},
        {-5.0, 48000, 1.0f},
        {0.01, 48000, 1.0f}, // under one frame
        {20.0, 0, 1.0f},
        {20.0, -48000, 1.0f},
        {nan, 48000, 1.0f},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Ramp::stepFor(c.rampMs, c.sampleRate), c.step) << c.rampMs << " ms at " << c.sampleRate;

    EXPECT_EQ(Ramp::defaultStep(48000), 1.0f / 960.0f);
    EXPECT_EQ(Ramp::defaultStep(0), 1.0f);
    EXPECT_EQ(Ramp::defaultStep(40), 1.0f); // 0.8 frames
}

TEST(RampTest, EndGainMovesByStepTimesFramesAndStopsAtTheTarget)
{
    struct Case
    {
        Ramp ramp;
        float start;
        int frames;
        float end;
    } cases[] = {
        {{1.0f, 1.0f / 1024.0f}, 0.0f, 256, 0.25f},
        {{0.0f, 1.0f / 1024.0f}, 1.0f, 256, 0.75f},
        {{1.0f, 1.0f / 1024.0f}, 0.875f, 256, 1.0f}, // within reach: exactly the target
        {{0.5f, 1.0f / 1024.0f}, 0.5f, 256, 0.5f},
        {{0.25f, 0.0f}, 1.0f, 256, 0.25f}, // no step: the target
        {{1.0f, 1.0f / 1024.0f}, 0.0f, 0, 0.0f},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.ramp.endGain(c.start, c.frames), c.end) << c.ramp.target << " from " << c.start;

    EXPECT_EQ((Ramp{0.75f, 1.0f}.startGain(0.0f)), 0.75f);
    EXPECT_EQ((Ramp{0.75f, 1.5f}.startGain(0.0f)), 0.75f);
    EXPECT_EQ((Ramp{0.75f, 0.5f}.startGain(0.25f)), 0.25f);
}

} // namespace
