#include "engine/rt/SpscRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Frame k carries its own index split over two channels, both parts exact in
// a float, so a reader can tell a lost, repeated or reordered frame.
float lowPart(std::uint64_t k) { return static_cast<float>(k & 0xFFFF); }
float highPart(std::uint64_t k) { return static_cast<float>(k >> 16); }

// A small deterministic generator for block sizes, so both sides keep
// landing at different places of the buffer.
struct BlockSizes
{
    std::uint32_t state;
    std::uint64_t next(std::uint64_t largest)
    {
        state = state * 1664525u + 1013904223u;
        return 1 + (state >> 8) % largest;
    }
};

TEST(SpscRingTest, CapacityIsTheNextPowerOfTwoAndBuffersStartSilent)
{
    struct Case
    {
        std::uint64_t frames;
        std::uint64_t capacity;
    };
    const Case cases[] = {{1000, 1024}, {1024, 1024}, {1025, 2048}, {0, 1}, {1, 1}, {3, 4}};
    for (const Case &c : cases) {
        const auto ring = std::make_unique<rt::SpscRing>(2, c.frames);
        EXPECT_EQ(ring->capacity, c.capacity) << c.frames;
        EXPECT_EQ(ring->mask, c.capacity - 1) << c.frames;
        EXPECT_EQ(ring->freeSpace(), c.capacity) << c.frames;
        EXPECT_EQ(ring->available(), 0u) << c.frames;
        for (int ch = 0; ch < 2; ++ch)
            for (std::uint64_t i = 0; i < c.capacity; ++i)
                ASSERT_EQ(ring->buffers[ch][i], 0.0f) << c.frames;
    }
}

TEST(SpscRingTest, CountersSitOnTheirOwnCacheLines)
{
    const auto ring = std::make_unique<rt::SpscRing>(2, 64);
    const auto address = [](const void *p) { return reinterpret_cast<std::uintptr_t>(p); };
    const std::uintptr_t base = address(ring.get());
    const std::uintptr_t write = address(&ring->writeCount);
    const std::uintptr_t read = address(&ring->readCount);

    EXPECT_EQ(base % 64, 0u);
    EXPECT_EQ(write % 64, 0u);
    EXPECT_EQ(read % 64, 0u);
    EXPECT_NE(write / 64, read / 64);
    // Nothing else of the ring shares the producer's line.
    EXPECT_NE(address(&ring->buffers) / 64, write / 64);
}

TEST(SpscRingTest, WritesAndReadsAcrossTheEndOfTheBuffer)
{
    rt::SpscRing ring(2, 8);
    std::uint64_t written = 0;
    std::uint64_t read = 0;
    // Blocks of 5 against a capacity of 8 wrap at a different slot each time.
    for (int round = 0; round < 20; ++round) {
        float left[5], right[5];
        for (int i = 0; i < 5; ++i) {
            left[i] = lowPart(written + i);
            right[i] = -lowPart(written + i);
        }
        const float *in[] = {left, right};
        ASSERT_EQ(ring.write(in, 5), 5u);
        // Mixers read the slots in place, so frame k must sit at k AND mask.
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(ring.buffers[0][(written + i) & ring.mask], left[i]) << "round " << round;
        written += 5;

        float outLeft[5] = {}, outRight[5] = {};
        float *out[] = {outLeft, outRight};
        ASSERT_EQ(ring.read(out, 5), 5u);
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(outLeft[i], lowPart(read + i)) << "round " << round;
            ASSERT_EQ(outRight[i], -lowPart(read + i)) << "round " << round;
        }
        read += 5;
    }
    EXPECT_EQ(ring.writeCount.load(), 100u);
    EXPECT_EQ(ring.readCount.load(), 100u);
}

TEST(SpscRingTest, WriteTakesOnlyTheFreeSpaceAndReadOnlyWhatIsThere)
{
    rt::SpscRing ring(1, 8);
    std::vector<float> block(12, 1.0f);
    const float *in[] = {block.data()};
    float *out[] = {block.data()};

    EXPECT_EQ(ring.write(in, 12), 8u);
    EXPECT_EQ(ring.freeSpace(), 0u);
    EXPECT_EQ(ring.write(in, 1), 0u);
    EXPECT_EQ(ring.read(out, 3), 3u);
    EXPECT_EQ(ring.write(in, 12), 3u);
    EXPECT_EQ(ring.read(out, 12), 8u);
    EXPECT_EQ(ring.read(out, 1), 0u);
    EXPECT_EQ(ring.unread(), 0u);
}

// One producer and one consumer thread with block sizes that never line up
// with the capacity: the consumer must see every frame exactly once and in
// order. Under ThreadSanitizer this also checks the counters' ordering.
TEST(SpscRingTest, StressDeliversEveryFrameOnceInOrder)
{
    constexpr std::uint64_t kTotal = 1'000'000;
    rt::SpscRing ring(2, 1000);

    std::thread producer([&ring] {
        BlockSizes sizes{12345};
        std::vector<float> low(700), high(700);
        std::uint64_t next = 0;
        while (next < kTotal) {
            const std::uint64_t want = std::min<std::uint64_t>(sizes.next(700), kTotal - next);
            for (std::uint64_t i = 0; i < want; ++i) {
                low[i] = lowPart(next + i);
                high[i] = highPart(next + i);
            }
            const float *in[] = {low.data(), high.data()};
            std::uint64_t done = 0;
            while (done < want) {
                const float *rest[] = {in[0] + done, in[1] + done};
                const std::uint64_t taken = ring.write(rest, want - done);
                if (taken == 0)
                    std::this_thread::yield();
                done += taken;
            }
            next += want;
        }
    });

    BlockSizes sizes{999};
    std::vector<float> low(900), high(900);
    float *out[] = {low.data(), high.data()};
    std::uint64_t expected = 0;
    std::uint64_t mismatches = 0;
    std::uint64_t firstBad = kTotal;
    while (expected < kTotal) {
        const std::uint64_t got = ring.read(out, sizes.next(900));
        if (got == 0) {
            std::this_thread::yield();
            continue;
        }
        for (std::uint64_t i = 0; i < got; ++i) {
            if (low[i] != lowPart(expected + i) || high[i] != highPart(expected + i)) {
                if (mismatches++ == 0)
                    firstBad = expected + i;
            }
        }
        expected += got;
    }
    producer.join();

    EXPECT_EQ(mismatches, 0u) << "first wrong frame " << firstBad;
    EXPECT_EQ(expected, kTotal);
    EXPECT_EQ(ring.writeCount.load(), kTotal);
    EXPECT_EQ(ring.readCount.load(), kTotal);
    EXPECT_EQ(ring.available(), 0u);
}

} // namespace
