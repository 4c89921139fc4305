#include "engine/audioengine/ChannelMatrix.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using audioengine::ChannelMatrix;
using audioengine::ChannelPair;

constexpr ChannelPair kNone{-1, -1};

TEST(ChannelMatrixTest, StartsWithPairsWrappedToTheDevice)
{
    struct Case
    {
        int buses;
        int channels;
        int expectedBuses;
        std::vector<ChannelPair> expected; // then unassigned up to bus 31
    };
    const Case cases[] = {
        {3, 2, 3, {{0, 1}, {0, 1}, {0, 1}}},
        {3, 8, 3, {{0, 1}, {2, 3}, {4, 5}}},
        {2, 3, 2, {{0, 1}, {2, 0}}},
        {2, 1, 2, {{0, 0}, {0, 0}}},
        {2, 0, 2, {}},
        {-4, 2, 0, {}},
        {0, 2, 0, {}},
    };
    for (const Case &k : cases) {
        ChannelMatrix m(k.buses, k.channels);
        EXPECT_EQ(m.buses(), k.expectedBuses);
        for (int bus = 0; bus < ChannelMatrix::kMaxBuses; ++bus) {
            const ChannelPair want = bus < static_cast<int>(k.expected.size()) ? k.expected[bus] : kNone;
            EXPECT_EQ(m.assignment(bus), want) << k.buses << " on " << k.channels << ", bus " << bus;
        }
        EXPECT_EQ(m.newestTable(), [&] {
            ChannelMatrix::Table t;
            for (int bus = 0; bus < ChannelMatrix::kMaxBuses; ++bus)
                t[bus] = m.assignment(bus);
            return t;
        }()) << "the constructor publishes";
    }
}

TEST(ChannelMatrixTest, KeepsAtMost32Buses)
{
    ChannelMatrix m(40, 2);
    EXPECT_EQ(m.buses(), 32);
    EXPECT_EQ(m.assignment(31), (ChannelPair{0, 1}));
    EXPECT_EQ(m.assignment(32), kNone);
    EXPECT_EQ(m.assignment(-1), kNone);
    EXPECT_EQ(ChannelMatrix(1, -3).channels(), 0);
}

TEST(ChannelMatrixTest, AssignsPairsThatFitTheDevice)
{
    struct Case
    {
        int channels;
        int bus;
        int pair;
        bool accepted;
        ChannelPair stored; // what bus then holds
    };
    const Case cases[] = {
        {2, 0, 0, true, {0, 1}},
        {2, 0, 1, false, {0, 1}},
        {8, 1, 3, true, {6, 7}},
        {8, 1, 4, false, {2, 3}},
        {7, 1, 3, false, {2, 3}}, // the pair's right channel would be 7
        {1, 0, 0, true, {0, 0}},
        {1, 0, 1, false, {0, 0}},
        {2, 0, -1, false, {0, 1}},
        {2, 31, 0, true, {0, 1}},
        {2, 32, 0, false, kNone},
        {2, -1, 0, false, kNone},
        {2, 0, 2147483647, false, {0, 1}},
    };
    for (const Case &k : cases) {
        ChannelMatrix m(32, k.channels);
        EXPECT_EQ(m.assignPair(k.bus, k.pair), k.accepted) << k.channels << " ch, bus " << k.bus << " pair " << k.pair;
        EXPECT_EQ(m.assignment(k.bus), k.stored) << k.channels << " ch, bus " << k.bus << " pair " << k.pair;
    }
}

TEST(ChannelMatrixTest, AssignsChannelsInsideTheDeviceAndUnassigns)
{
    ChannelMatrix m(4, 6);
    EXPECT_TRUE(m.assignChannels(2, 5, 0));
    EXPECT_EQ(m.assignment(2), (ChannelPair{5, 0}));
    EXPECT_TRUE(m.assignChannels(9, 3, 3)) << "any bus slot below 32 may be set";
    EXPECT_EQ(m.assignment(9), (ChannelPair{3, 3}));
    for (auto [bus, left, right] : {std::tuple{1, 6, 0}, {1, 0, 6}, {1, -1, 0}, {32, 0, 1}, {-1, 0, 1}})
        EXPECT_FALSE(m.assignChannels(bus, left, right)) << bus << " " << left << " " << right;
    EXPECT_EQ(m.assignment(1), (ChannelPair{2, 3}));

    m.unassign(0);
    m.unassign(40); // ignored
    EXPECT_EQ(m.assignment(0), kNone);
}

TEST(ChannelMatrixTest, EditsReachTheReaderOnlyThroughPublish)
{
    ChannelMatrix m(2, 4);
    const ChannelMatrix::Table before = m.newestTable();
    ASSERT_TRUE(m.assignPair(0, 1));
    m.unassign(1);
    EXPECT_EQ(m.newestTable(), before);

    m.publish();
    ASSERT_TRUE(m.assignPair(0, 0));
    m.publish();
    const ChannelMatrix::Table &after = m.newestTable();
    EXPECT_EQ(after[0], (ChannelPair{0, 1})) << "two publications collapse into the newest";
    EXPECT_EQ(after[1], kNone);
}

// The reader must never see a table that is part one publication and part
// another, and never an older table after a newer one.
TEST(ChannelMatrixTest, ReaderSeesOnlyWholeTablesInOrderWhileTheWriterPublishes)
{
    constexpr int kChannels = 4000;
    ChannelMatrix m(32, kChannels);
    for (int bus = 0; bus < 32; ++bus)
        m.assignChannels(bus, 0, 0);
    m.publish();

    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int value = 1; value < kChannels; ++value) {
            for (int bus = 0; bus < 32; ++bus)
                m.assignChannels(bus, value, value);
            m.publish();
        }
        done.store(true, std::memory_order_release);
    });

    int last = 0;
    int torn = 0;
    int backwards = 0;
    bool finished = false;
    while (!finished) {
        finished = done.load(std::memory_order_acquire);
        const ChannelMatrix::Table &t = m.newestTable();
        for (const ChannelPair &p : t)
            torn += (p.left != t[0].left || p.right != t[0].left) ? 1 : 0;
        backwards += t[0].left < last ? 1 : 0;
        last = t[0].left;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(m.newestTable()[0].left, kChannels - 1);
}

} // namespace
