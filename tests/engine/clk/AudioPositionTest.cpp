#include "engine/clk/AudioPosition.h"

#include "engine/clk/ClockService.h"

#include "FakeWallClock.h"

#include <gtest/gtest.h>

#include <cstring>

using clk::AudioPosition;
using clk::LockState;
using clktest::FakeWallClock;

namespace {

TEST(AudioPositionTest, WithoutServiceOrBeforeStartGivesNothing)
{
    AudioPosition none(nullptr);
    EXPECT_FALSE(none.start());
    EXPECT_EQ(none.state(), LockState::Free);
    EXPECT_EQ(none.nowNs(), 0);
    EXPECT_FALSE(none.sample().valid);
    EXPECT_STREQ(none.name(), "AudioPosition");

    FakeWallClock wall;
    clk::ClockService clock(48000, wall);
    AudioPosition position(&clock);
    EXPECT_EQ(position.state(), LockState::Unlocked);
    EXPECT_FALSE(position.sample().valid);
    EXPECT_TRUE(position.start());
    position.stop();
    EXPECT_EQ(position.state(), LockState::Unlocked);
    EXPECT_FALSE(position.sample().valid);
}

TEST(AudioPositionTest, FollowsTheMediaClock)
{
    FakeWallClock wall;
    clk::ClockService clock(48000, wall);
    AudioPosition position(&clock);
    ASSERT_TRUE(position.start());
    // A clock without a reference has failed, yet still gives steady time.
    EXPECT_EQ(position.state(), LockState::Free);

    clock.adoptReference(clk::ReferenceSource::Device, 48000);
    clock.addRenderedBlock(480);
    wall.advance(10'000'000);
    EXPECT_EQ(position.nowNs(), clock.mediaNowContinuousNs());
    clk::PositionSample sample = position.sample();
    ASSERT_TRUE(sample.valid);
    EXPECT_TRUE(sample.hasRate);
    EXPECT_EQ(sample.rate.num, 48000);
    EXPECT_EQ(sample.rate.den, 1);
    EXPECT_EQ(sample.frames, 480);

    // After a change of rate the anchor's media time counts in the new
    // rate's frames, plus what was rendered since.
    wall.advance(10'000'000);
    clock.reseatReference(clk::ReferenceSource::Device, 44100);
    clock.addRenderedBlock(441);
    sample = position.sample();
    ASSERT_TRUE(sample.valid);
    EXPECT_EQ(sample.rate.num, 44100);
    EXPECT_EQ(sample.frames, 441 + 441);
}

} // namespace
