#include "engine/rt/SpscRing.h"
#include "engine/videoengine/LiveAudioStage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using videoengine::LiveAudio;
using videoengine::LiveAudioStage;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kOne = 1'000'000'000;
constexpr int kRate = 48'000;
constexpr int kBlock = 480; // 10 ms

std::atomic<std::int64_t> g_ringNowNs{0};
std::int64_t ringNow()
{
    return g_ringNowNs.load();
}

// One block of sound whose channel c holds the constant (c + 1) / 10.
struct Block
{
    std::vector<std::vector<float>> samples;
    std::vector<const float *> pointers;
    LiveAudio audio;

    Block(int channels, int frames, int rate)
    {
        for (int c = 0; c < channels; ++c)
            samples.emplace_back(static_cast<std::size_t>(frames), static_cast<float>(c + 1) / 10.0f);
        for (const auto &plane : samples)
            pointers.push_back(plane.data());
        audio.channels = pointers.data();
        audio.channelCount = channels;
        audio.frames = frames;
        audio.sampleRate = rate;
    }
};

std::unique_ptr<rt::SpscRing> stereoRing(std::uint64_t frames = kRate)
{
    return std::make_unique<rt::SpscRing>(2, frames);
}

std::vector<float> drain(rt::SpscRing &ring, std::uint64_t frames, std::vector<float> *right = nullptr)
{
    std::vector<float> l(frames), r(frames);
    float *planes[2] = {l.data(), r.data()};
    const std::uint64_t got = ring.read(planes, frames);
    l.resize(got);
    r.resize(got);
    if (right)
        *right = r;
    return l;
}

class LiveAudioStageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_ringNowNs = 0;
        stage.setRingClock(&ringNow);
    }

    LiveAudioStage stage;
};

struct AttachCase
{
    const char *name;
    int channels; // of the offered ring; 0 offers an empty list
    int rate;
    std::string branch;
};

class AttachRefusals : public ::testing::TestWithParam<AttachCase>
{
};

TEST_P(AttachRefusals, RefusesAndChangesNothing)
{
    const AttachCase &c = GetParam();
    LiveAudioStage stage;
    auto taken = stereoRing();
    ASSERT_TRUE(stage.attach("bus-a", {taken.get()}, kRate));

    rt::SpscRing offered(c.channels, kRate);
    std::vector<rt::SpscRing *> rings;
    if (c.channels > 0)
        rings.push_back(&offered);
    rings.push_back(nullptr);
    EXPECT_FALSE(stage.attach(c.branch, rings, c.rate));
    EXPECT_EQ(stage.stats().branchCount, 1);
    EXPECT_EQ(stage.groupRates(), std::vector<std::int32_t>{kRate});
}

INSTANTIATE_TEST_SUITE_P(Stage, AttachRefusals,
                         ::testing::Values(AttachCase{"monoRing", 1, kRate, "bus-b"},
                                           AttachCase{"emptyList", 0, kRate, "bus-b"},
                                           AttachCase{"rateZero", 2, 0, "bus-b"},
                                           AttachCase{"nameTaken", 2, kRate, "bus-a"},
                                           AttachCase{"nameTakenOtherRate", 2, 44'100, "bus-a"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LiveAudioStageTest, BranchesOfOneRateShareAGroupAndAnEmptyGroupGoes)
{
    auto a = stereoRing(), b = stereoRing(), c = stereoRing();
    ASSERT_TRUE(stage.attach("a", {a.get()}, kRate));
    ASSERT_TRUE(stage.attach("b", {b.get()}, kRate));
    EXPECT_EQ(stage.groupRates(), std::vector<std::int32_t>{kRate});
    ASSERT_TRUE(stage.attach("c", {c.get()}, 44'100));
    EXPECT_EQ(stage.groupRates(), (std::vector<std::int32_t>{kRate, 44'100}));
    // A ring already fed by the group is refused and the new branch leaves
    // nothing behind.
    auto d = stereoRing();
    EXPECT_FALSE(stage.attach("d", {d.get(), a.get()}, kRate));
    EXPECT_TRUE(stage.attach("d2", {d.get()}, kRate));

    stage.detach("c");
    EXPECT_EQ(stage.groupRates(), std::vector<std::int32_t>{kRate});
    stage.detach("missing");
    EXPECT_EQ(stage.stats().branchCount, 3);

    // Both 48 kHz branches get the same converted block.
    Block block(2, kBlock, kRate);
    stage.process(block.audio, 20 * kMs, 0, kOne);
    EXPECT_GT(a->unread(), 0u);
    EXPECT_EQ(a->unread(), b->unread());
    EXPECT_EQ(c->unread(), 0u);
}

struct PairCase
{
    const char *name;
    int channels;
    int pair;
    float left, right;
    std::int64_t missing;
};

class ChannelPairs : public ::testing::TestWithParam<PairCase>
{
};

TEST_P(ChannelPairs, PicksTwoChannels)
{
    const PairCase &c = GetParam();
    g_ringNowNs = 0;
    LiveAudioStage stage;
    stage.setRingClock(&ringNow);
    auto ring = stereoRing();
    ASSERT_TRUE(stage.attach("bus", {ring.get()}, kRate));
    stage.setChannelPair(c.pair);
    Block block(c.channels, kBlock, kRate);
    for (int i = 0; i < 5; ++i)
        stage.process(block.audio, 20 * kMs + i * 10 * kMs, i * 10 * kMs, kOne);
    std::vector<float> right;
    const std::vector<float> left = drain(*ring, ring->unread(), &right);
    ASSERT_GT(left.size(), 100u);
    // Past the converter's start-up, the constant levels come through.
    EXPECT_NEAR(left[left.size() - 50], c.left, 1e-3);
    EXPECT_NEAR(right[right.size() - 50], c.right, 1e-3);
    EXPECT_EQ(stage.stats().pairMissing, c.missing * 5);
    EXPECT_EQ(stage.stats().inputChannels, c.channels);
}

INSTANTIATE_TEST_SUITE_P(Stage, ChannelPairs,
                         ::testing::Values(PairCase{"stereoPairZero", 2, 0, 0.1f, 0.2f, 0},
                                           PairCase{"stereoMissingPair", 2, 2, 0.1f, 0.1f, 1},
                                           PairCase{"monoDuplicated", 1, 0, 0.1f, 0.1f, 0},
                                           PairCase{"fourChannelsSecondPair", 4, 2, 0.3f, 0.4f, 0},
                                           PairCase{"pairClampedHigh", 2, 5000, 0.1f, 0.1f, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LiveAudioStageTest, RefusesUnsuitableBlocks)
{
    auto ring = stereoRing();
    ASSERT_TRUE(stage.attach("bus", {ring.get()}, kRate));
    Block good(2, kBlock, kRate);
    LiveAudio noChannels = good.audio;
    noChannels.channels = nullptr;
    LiveAudio noFrames = good.audio;
    noFrames.frames = 0;
    LiveAudio noRate = good.audio;
    noRate.sampleRate = 0;
    for (const LiveAudio &bad : {noChannels, noFrames, noRate})
        stage.process(bad, 20 * kMs, 0, kOne);
    stage.discard();
    const auto s = stage.stats();
    EXPECT_EQ(s.blocks, 4);
    EXPECT_EQ(s.blocksDropped, 4);
    EXPECT_EQ(ring->unread(), 0u);
}

struct LeadCase
{
    const char *name;
    std::uint64_t ringFrames;
    std::int64_t targetNs;
    std::int64_t expectedSilence; // -1: the ring's capacity minus one block at most
    std::int64_t early;
};

class FirstBlock : public ::testing::TestWithParam<LeadCase>
{
};

TEST_P(FirstBlock, WritesSilenceUpToItsTarget)
{
    const LeadCase &c = GetParam();
    g_ringNowNs = 0;
    LiveAudioStage stage;
    stage.setRingClock(&ringNow);
    auto ring = stereoRing(c.ringFrames);
    ASSERT_TRUE(stage.attach("bus", {ring.get()}, kRate));
    Block block(2, kBlock, kRate);
    stage.process(block.audio, c.targetNs, 0, kOne);

    const std::vector<float> left = drain(*ring, ring->unread());
    std::int64_t silence = 0;
    while (silence < static_cast<std::int64_t>(left.size()) && left[static_cast<std::size_t>(silence)] == 0.0f)
        ++silence;
    if (c.expectedSilence >= 0) {
        // The converter's own start-up adds a few near-zero samples.
        EXPECT_GE(silence, c.expectedSilence);
        EXPECT_LE(silence, c.expectedSilence + 64);
    } else {
        EXPECT_LE(static_cast<std::uint64_t>(silence), ring->capacity - kBlock);
        EXPECT_GE(static_cast<std::uint64_t>(silence), ring->capacity - 2 * kBlock - 64);
    }
    EXPECT_GT(left.size(), static_cast<std::size_t>(silence));
    const auto s = stage.stats();
    EXPECT_EQ(s.realigns, 1);
    EXPECT_EQ(s.earlyBlocks, c.early);
    EXPECT_EQ(s.framesLost, 0);
}

INSTANTIATE_TEST_SUITE_P(Stage, FirstBlock,
                         ::testing::Values(LeadCase{"hundredMsAhead", 65'536, 100 * kMs, 4'800, 0},
                                           LeadCase{"beyondTheRing", 4'096, 100 * kMs, -1, 1},
                                           LeadCase{"lateBlockGetsTheEarliestSlot", 65'536, -30 * kMs, 960, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// A reader draining at the media clock's rate while blocks arrive at the
// sender's; the test steps time by hand.
struct DriftRig
{
    LiveAudioStage &stage;
    std::vector<std::unique_ptr<rt::SpscRing>> rings;
    std::vector<bool> reading;
    double owed = 0.0;
    std::int64_t nowNs = 0;

    void advanceTo(std::int64_t ns)
    {
        owed += static_cast<double>(ns - nowNs) * kRate / static_cast<double>(kOne);
        nowNs = ns;
        g_ringNowNs = ns;
        const auto frames = static_cast<std::uint64_t>(owed);
        owed -= static_cast<double>(frames);
        for (std::size_t i = 0; i < rings.size(); ++i) {
            if (reading[i])
                drain(*rings[i], std::min<std::uint64_t>(frames, rings[i]->unread()));
        }
    }
};

// The sender's clock runs 100 ppm slow against the media clock: every
// 10 ms block covers 10.001 ms of media time. Blocks are due 50 ms after
// they arrive.
TEST_F(LiveAudioStageTest, FollowsASteadyRateDifferenceAndRealignsOnAJump)
{
    DriftRig rig{stage, {}, {}, 0.0, 0};
    rig.rings.push_back(stereoRing());
    rig.reading.push_back(true);
    ASSERT_TRUE(stage.attach("bus", {rig.rings[0].get()}, kRate));

    constexpr std::int64_t kRatio = kOne + 100'000;
    const auto dueAt = [&](int i) { return 50 * kMs + i * (10 * kMs + 1'000); };
    Block block(2, kBlock, kRate);
    std::int64_t jump = 0;
    std::int64_t worstAfterSettling = 0;
    for (int i = 0; i < 9'000; ++i) {
        if (i == 6'000)
            jump = 50 * kMs;
        const std::int64_t due = dueAt(i) + jump;
        rig.advanceTo(dueAt(i) - 50 * kMs);
        stage.process(block.audio, due, rig.nowNs, kRatio);
        if (i > 1'000 && i < 6'000)
            worstAfterSettling = std::max<std::int64_t>(worstAfterSettling, std::llabs(stage.stats().lastOffsetNs));
        if (i == 5'999) {
            const auto s = stage.stats();
            EXPECT_EQ(s.realigns, 1) << "only the first block aligns coarsely";
            EXPECT_EQ(s.framesLost, 0);
        }
    }
    EXPECT_LT(worstAfterSettling, 2 * kMs);
    const auto s = stage.stats();
    EXPECT_EQ(s.realigns, 2);
    EXPECT_EQ(s.realignsWithSilence, 1);
    EXPECT_LT(std::llabs(s.lastOffsetNs), 2 * kMs);
}

TEST_F(LiveAudioStageTest, StopsAligningWhenEveryReaderStopsButFollowsARunningOne)
{
    DriftRig rig{stage, {}, {}, 0.0, 0};
    for (int i = 0; i < 2; ++i) {
        rig.rings.push_back(stereoRing());
        rig.reading.push_back(true);
    }
    ASSERT_TRUE(stage.attach("a", {rig.rings[0].get()}, kRate));
    ASSERT_TRUE(stage.attach("b", {rig.rings[1].get()}, kRate));
    Block block(2, kBlock, kRate);
    int i = 0;
    const auto run = [&](int blocks) {
        for (int end = i + blocks; i < end; ++i) {
            rig.advanceTo(i * 10 * kMs);
            stage.process(block.audio, i * 10 * kMs + 50 * kMs, rig.nowNs, kOne);
        }
    };

    run(100);
    ASSERT_EQ(stage.stats().realigns, 1);

    // One reader stops. Until its ring counts as stalled the group follows
    // the fuller ring; after that the running reader alone sets the pace,
    // while the stopped ring fills and then loses what it cannot take.
    rig.reading[1] = false;
    run(60);
    const std::int64_t realignsOnceStalled = stage.stats().realigns;
    run(340);
    auto s = stage.stats();
    EXPECT_EQ(s.realigns, realignsOnceStalled);
    EXPECT_LT(std::llabs(s.lastOffsetNs), 2 * kMs);
    EXPECT_GT(s.framesLostStalled, 0);
    EXPECT_EQ(s.framesLost, s.framesLostStalled + s.framesDroppedFull);

    // Both stop: once the last reader has not moved for 250 ms the group no
    // longer aligns (no realign, no new offset) and the sound it cannot
    // place is counted as lost.
    rig.reading[0] = false;
    run(30);
    const auto stopped = stage.stats();
    run(50);
    s = stage.stats();
    EXPECT_EQ(s.realigns, stopped.realigns);
    EXPECT_EQ(s.lastOffsetNs, stopped.lastOffsetNs);
    EXPECT_GT(s.framesLost, stopped.framesLost);

    // A reader that resumes makes the group align afresh.
    rig.reading[0] = true;
    run(50);
    EXPECT_EQ(stage.stats().realigns, stopped.realigns + 1);
}

TEST_F(LiveAudioStageTest, FlushRealignsAndRateChangeReconfigures)
{
    auto ring = stereoRing();
    ASSERT_TRUE(stage.attach("bus", {ring.get()}, kRate));
    Block block(2, kBlock, kRate);
    stage.process(block.audio, 50 * kMs, 0, kOne);
    stage.process(block.audio, 60 * kMs, 10 * kMs, kOne);
    EXPECT_EQ(stage.stats().realigns, 1);
    stage.flush();
    stage.process(block.audio, 70 * kMs, 20 * kMs, kOne);
    EXPECT_EQ(stage.stats().realigns, 2);
    Block other(2, 441, 44'100);
    stage.process(other.audio, 80 * kMs, 30 * kMs, kOne);
    const auto s = stage.stats();
    EXPECT_EQ(s.realigns, 3);
    EXPECT_EQ(s.inputRate, 44'100);
    EXPECT_EQ(s.blocksDropped, 0);
}

TEST(LiveAudioRecentMax, KeepsTheLargestOfTheLastWindows)
{
    LiveAudioStage::RecentMax max;
    EXPECT_EQ(max.note(5, 0), 5);
    EXPECT_EQ(max.note(3, kOne), 5);
    EXPECT_EQ(max.note(2, 2 * kOne), 5); // new window; the previous one held 5
    EXPECT_EQ(max.note(1, 4 * kOne), 2); // the window holding 5 is gone
    EXPECT_EQ(max.note(-7, 6 * kOne), 1);
    EXPECT_EQ(max.note(-9, 8 * kOne), -7);
}

} // namespace
