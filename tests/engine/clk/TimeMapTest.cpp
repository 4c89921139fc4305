#include "engine/clk/PublishedTimeMap.h"
#include "engine/clk/TimeMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using clk::TimeMap;

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

TimeMap mapWithRatio(std::int64_t ratio)
{
    TimeMap map;
    map.mediaNsAtWallAnchor = 7 * kSecond;
    map.wallAnchorNs = 123'456 * kSecond + 789;
    map.rateRatio = ratio;
    return map;
}

TEST(TimeMap, ConversionsAreInverseForUsableRatios)
{
    // Each direction truncates once, so a round trip may lose up to two
    // nanoseconds (one through the lossy direction, one on the way back).
    const std::int64_t ratios[] = {951'000'000, 999'999'999, kSecond, 1'000'200'000, 1'049'999'999};
    const std::int64_t medias[] = {-3 * kSecond, 0, 7 * kSecond + 1, 86'400 * kSecond + 333, 1'000'000 * kSecond + 7};
    for (std::int64_t ratio : ratios) {
        const TimeMap map = mapWithRatio(ratio);
        ASSERT_EQ(clk::usableRatio(map), ratio);
        for (std::int64_t media : medias) {
            SCOPED_TRACE(std::to_string(ratio) + " " + std::to_string(media));
            EXPECT_NEAR(clk::mediaForWall(map, clk::wallForMedia(map, media)), media, 2);
            const std::int64_t wall = map.wallAnchorNs + media;
            EXPECT_NEAR(clk::wallForMedia(map, clk::mediaForWall(map, wall)), wall, 2);
        }
    }
}

TEST(TimeMap, WildRatioConvertsAsOne)
{
    const std::int64_t wildRatios[] = {1'200'000'000, 1'050'000'001, 949'999'999, 0, -kSecond};
    for (std::int64_t ratio : wildRatios) {
        SCOPED_TRACE(ratio);
        const TimeMap wild = mapWithRatio(ratio);
        const TimeMap one = mapWithRatio(kSecond);
        EXPECT_EQ(clk::usableRatio(wild), kSecond);
        EXPECT_EQ(clk::wallForMedia(wild, 19 * kSecond), clk::wallForMedia(one, 19 * kSecond));
        EXPECT_EQ(clk::mediaForWall(wild, 5 * kSecond), clk::mediaForWall(one, 5 * kSecond));
    }
}

TEST(TimeMap, AudioPosition)
{
    struct Case
    {
        std::int64_t anchorNs;
        std::int64_t anchorFrames;
        int rate;
        std::int64_t frames;
        std::int64_t expected;
    };
    const Case cases[] = {
        {0, 0, 48000, 48000, kSecond},
        {5, 100, 48000, 100, 5},           // nothing beyond the anchor
        {5, 100, 48000, 99, 5},            // counter behind the anchor
        {5, 0, 0, 48000, 5},               // no usable rate
        {5, 0, -48000, 48000, 5},
        {0, 0, 44100, 1, 22'675},          // truncating
        // A year of frames: the product overflows 64 bits, the result does not.
        {0, 0, 192000, 192000LL * 31'536'000, 31'536'000 * kSecond},
        {-kSecond, 0, 48000, 24000, -kSecond / 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clk::audioPositionNs(c.anchorNs, c.anchorFrames, c.rate, c.frames), c.expected) << c.frames;
}

TEST(PublishedTimeMap, NothingToLoadBeforeTheFirstPublication)
{
    clk::PublishedTimeMap published;
    TimeMap out;
    out.generation = 42;
    EXPECT_FALSE(published.tryLoad(out));
    EXPECT_FALSE(published.load(out));
    EXPECT_EQ(out.generation, 42);
}

// Every field of each published map derives from one number, so a reader
// that ever mixes two publications sees fields that disagree.
TEST(PublishedTimeMap, ReadersNeverSeeATornMap)
{
    clk::PublishedTimeMap published;
    auto mapFor = [](std::int64_t k) {
        TimeMap map;
        map.mediaNsAtAnchor = k;
        map.framesAtAnchor = k * 3;
        map.sampleRate = static_cast<int>(k % 100'000);
        map.mediaNsAtWallAnchor = k * 5;
        map.wallAnchorNs = -k;
        map.rateRatio = kSecond + k;
        map.generation = k * 7;
        map.state = static_cast<clk::LockState>(k % 6);
        return map;
    };
    published.publish(mapFor(0));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> backwards{0};
    std::atomic<std::int64_t> loads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            std::int64_t last = 0;
            while (!done.load()) {
                TimeMap m;
                if (!published.load(m))
                    continue;
                loads.fetch_add(1);
                const std::int64_t k = m.mediaNsAtAnchor;
                const TimeMap expected = mapFor(k);
                if (k < last)
                    backwards.fetch_add(1);
                if (m.framesAtAnchor != expected.framesAtAnchor || m.sampleRate != expected.sampleRate
                    || m.mediaNsAtWallAnchor != expected.mediaNsAtWallAnchor || m.wallAnchorNs != expected.wallAnchorNs
                    || m.rateRatio != expected.rateRatio || m.generation != expected.generation
                    || m.state != expected.state)
                    torn.fetch_add(1);
                last = k;
            }
        });
    }
    for (std::int64_t k = 1; k <= 200'000; ++k)
        published.publish(mapFor(k));
    done.store(true);
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    TimeMap final;
    ASSERT_TRUE(published.load(final));
    EXPECT_EQ(final.mediaNsAtAnchor, 200'000);
}

} // namespace
