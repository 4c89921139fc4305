#include "engine/codec/TempoShifter.h"
#include "tests/engine/codec/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kRate = 48000;

// A stereo sine of `frames` frames, planar.
std::vector<std::vector<float>> sine(std::uint64_t frames, double frequencyHz)
{
    std::vector<std::vector<float>> planes(2, std::vector<float>(frames));
    for (std::uint64_t i = 0; i < frames; ++i) {
        const float value = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * frequencyHz * i / kRate));
        planes[0][i] = value;
        planes[1][i] = value;
    }
    return planes;
}

// Feeds `input` block by block the way a source feeder does, taking what is
// ready after every block, then flushes and drains the tail.
std::vector<std::vector<float>> stretch(codec::TempoShifter &shifter, const std::vector<std::vector<float>> &input,
                                        std::uint64_t block = 1024)
{
    std::vector<std::vector<float>> output(2);
    std::vector<float> left(4096), right(4096);
    float *out[] = {left.data(), right.data()};
    const auto take = [&] {
        while (const std::uint64_t got = shifter.receive(out, left.size())) {
            output[0].insert(output[0].end(), left.begin(), left.begin() + static_cast<std::ptrdiff_t>(got));
            output[1].insert(output[1].end(), right.begin(), right.begin() + static_cast<std::ptrdiff_t>(got));
        }
    };
    const std::uint64_t frames = input[0].size();
    for (std::uint64_t at = 0; at < frames; at += block) {
        const float *in[] = {input[0].data() + at, input[1].data() + at};
        shifter.put(in, std::min(block, frames - at));
        take();
    }
    shifter.flush();
    take();
    return output;
}

class TempoShifterTempo : public ::testing::TestWithParam<int>
{
};

TEST_P(TempoShifterTempo, GivesNOverTempoFramesAndKeepsThePitch)
{
    const int percent = GetParam();
    codec::TempoShifter shifter;
    shifter.setTempoPercent(percent);
    ASSERT_TRUE(shifter.init(kRate, 2));

    const std::uint64_t frames = 3 * kRate;
    const auto output = stretch(shifter, sine(frames, 1000.0));

    EXPECT_EQ(output[0].size(), frames * 100 / static_cast<std::uint64_t>(percent));
    // The steady middle, away from the start-up and the flushed tail.
    const std::size_t from = output[0].size() / 10;
    const std::vector<float> middle(output[0].begin() + static_cast<std::ptrdiff_t>(from),
                                    output[0].end() - static_cast<std::ptrdiff_t>(from));
    EXPECT_NEAR(audiotest::zeroCrossingFrequency(middle, kRate), 1000.0, 5.0);
}

INSTANTIATE_TEST_SUITE_P(Percent, TempoShifterTempo, ::testing::Values(50, 100, 150, 200));

TEST(TempoShifter, ClampsTempoTo50To200)
{
    const struct
    {
        int asked;
        int kept;
    } cases[] = {{30, 50}, {250, 200}, {-10, 50}, {50, 50}, {200, 200}, {120, 120}};
    for (const auto &c : cases) {
        codec::TempoShifter shifter;
        shifter.setTempoPercent(c.asked);
        EXPECT_EQ(shifter.tempoPercent(), c.kept) << c.asked;
    }
}

TEST(TempoShifter, BypassAt100PassesSamplesUnchangedInRequestedPieces)
{
    codec::TempoShifter shifter;
    ASSERT_TRUE(shifter.init(kRate, 2));
    const auto input = sine(300, 440.0);
    const float *in[] = {input[0].data(), input[1].data()};
    shifter.put(in, 300);
    shifter.setTempoPercent(100); // no change, nothing cleared
    EXPECT_EQ(shifter.available(), 300u);

    std::vector<float> left(300), right(300);
    std::uint64_t at = 0;
    for (const std::uint64_t expected : {128u, 128u, 44u, 0u}) {
        float *out[] = {left.data() + at, right.data() + at};
        EXPECT_EQ(shifter.receive(out, 128), expected);
        at += expected;
    }
    EXPECT_EQ(left, input[0]);
    EXPECT_EQ(right, input[1]);
}

TEST(TempoShifter, ChangeAcross100DropsWhatWasBuffered)
{
    const auto input = sine(20000, 440.0);
    const float *in[] = {input[0].data(), input[1].data()};

    codec::TempoShifter fromBypass;
    ASSERT_TRUE(fromBypass.init(kRate, 2));
    fromBypass.put(in, 20000);
    fromBypass.setTempoPercent(80);
    EXPECT_EQ(fromBypass.available(), 0u);

    codec::TempoShifter toBypass;
    toBypass.setTempoPercent(120);
    ASSERT_TRUE(toBypass.init(kRate, 2));
    toBypass.put(in, 20000);
    ASSERT_GT(toBypass.available(), 0u);
    toBypass.setTempoPercent(100);
    EXPECT_EQ(toBypass.available(), 0u);
    toBypass.setTempoPercent(120);
    toBypass.flush();
    EXPECT_EQ(toBypass.available(), 0u) << "SoundTouch still held input from before the change";
}

TEST(TempoShifter, NotReadyAcceptsAndReturnsNothing)
{
    codec::TempoShifter shifter;
    EXPECT_FALSE(shifter.init(0, 2));
    EXPECT_FALSE(shifter.init(48000, -1));
    const auto input = sine(100, 440.0);
    const float *in[] = {input[0].data(), input[1].data()};
    shifter.put(in, 100);
    std::vector<float> left(100), right(100);
    float *out[] = {left.data(), right.data()};
    EXPECT_EQ(shifter.receive(out, 100), 0u);
    EXPECT_EQ(shifter.available(), 0u);
}

TEST(TempoShifter, ResetDropsEverythingBuffered)
{
    codec::TempoShifter shifter;
    shifter.setTempoPercent(150);
    ASSERT_TRUE(shifter.init(kRate, 2));
    const auto input = sine(20000, 440.0);
    const float *in[] = {input[0].data(), input[1].data()};
    shifter.put(in, 20000);
    shifter.reset();
    shifter.flush();
    EXPECT_EQ(shifter.available(), 0u);
}

} // namespace
