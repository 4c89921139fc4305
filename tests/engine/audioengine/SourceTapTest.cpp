#include "engine/audioengine/SourceTap.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using audioengine::Ramp;
using audioengine::SourceTap;

TEST(SourceTapTest, OwnRingIsAZeroedPowerOfTwoAndTheGateStartsClosed)
{
    struct Case
    {
        std::size_t frames;
        std::uint64_t capacity;
    } cases[] = {{1000, 1024}, {1024, 1024}, {0, 1}, {1, 1}, {4097, 8192}};
    for (const Case &c : cases) {
        SourceTap tap(2, c.frames);
        EXPECT_EQ(tap.ring.channels, 2);
        EXPECT_EQ(tap.ring.capacity, c.capacity) << c.frames;
        EXPECT_EQ(tap.ring.mask, c.capacity - 1);
        for (std::uint64_t i = 0; i < c.capacity; ++i)
            ASSERT_EQ(tap.ring.buffers[1][i], 0.0f);
        EXPECT_EQ(&tap.source(), &tap.ring);
    }

    SourceTap tap(2, 64);
    EXPECT_FALSE(tap.active.load());
    EXPECT_EQ(tap.gain.load(), 0.0f);
    EXPECT_EQ(tap.previousGain.load(), 0.0f);
    EXPECT_EQ(tap.preRamp.load(), (Ramp{1.0f, 1.0f}));
    EXPECT_EQ(tap.postRamp.load(), (Ramp{1.0f, 1.0f}));
    EXPECT_EQ(tap.startNs.load(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(tap.switchNs.load(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(tap.frameZeroNs.load(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(tap.trim.load(), 1.0f);
    EXPECT_FALSE(tap.stopWhenSilent.load());
    EXPECT_EQ(tap.externalRing, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&tap) % 64, 0u);
}

TEST(SourceTapTest, ExternalTapReadsTheGivenRingAndKeepsAOneFramePlaceholder)
{
    rt::SpscRing ring(1, 4096);
    SourceTap tap(ring);
    EXPECT_EQ(tap.externalRing, &ring);
    EXPECT_EQ(&tap.source(), &ring);
    EXPECT_EQ(tap.ring.channels, 1);
    EXPECT_EQ(tap.ring.capacity, 1u);
    EXPECT_EQ(tap.ring.mask, 0u);
    EXPECT_EQ(tap.ring.buffers[0][0], 0.0f);
}

} // namespace
