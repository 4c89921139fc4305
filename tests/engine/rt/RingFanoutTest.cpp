#include "engine/rt/RingFanout.h"
#include "engine/rt/SpscRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr std::int64_t kMs = 1'000'000;

std::int64_t g_nowNs = 0;
std::int64_t fakeNow() { return g_nowNs; }

// Stands in for one audio reader: drains its ring and checks that the frames
// continue the sequence it has seen so far.
struct Reader
{
    rt::SpscRing *ring;
    std::vector<float> received;

    std::uint64_t drain(std::uint64_t most = UINT64_MAX)
    {
        std::vector<float> left(ring->capacity), right(ring->capacity);
        float *out[] = {left.data(), right.data()};
        const std::uint64_t got = ring->read(out, std::min<std::uint64_t>(most, ring->capacity));
        for (std::uint64_t i = 0; i < got; ++i) {
            received.push_back(left[i]);
            EXPECT_EQ(right[i], -left[i]);
        }
        return got;
    }
};

class RingFanoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_nowNs = 1'000 * kMs;
        for (auto &ring : m_rings)
            ring = std::make_unique<rt::SpscRing>(2, 1024);
        m_fanout.setClock(&fakeNow);
    }

    rt::SpscRing *ring(int i) { return m_rings[i].get(); }

    // Offers the next `frames` frames of the running sequence; returns what
    // the fan-out took. Frames not taken are offered again next time.
    std::uint64_t produce(std::uint64_t frames)
    {
        std::vector<float> left(frames), right(frames);
        for (std::uint64_t i = 0; i < frames; ++i) {
            left[i] = static_cast<float>(m_next + i);
            right[i] = -left[i];
        }
        const float *in[] = {left.data(), right.data()};
        const std::uint64_t taken = m_fanout.write(in, frames);
        m_next += taken;
        return taken;
    }

    static std::vector<float> sequence(std::uint64_t from, std::uint64_t to)
    {
        std::vector<float> frames;
        for (std::uint64_t k = from; k < to; ++k)
            frames.push_back(static_cast<float>(k));
        return frames;
    }

    std::unique_ptr<rt::SpscRing> m_rings[3];
    rt::RingFanout m_fanout;
    std::uint64_t m_next = 0;
};

TEST_F(RingFanoutTest, WithoutRingsEverythingIsZero)
{
    const float sample = 0.5f;
    const float *in[] = {&sample, &sample};
    EXPECT_EQ(m_fanout.writable(), 0u);
    EXPECT_EQ(m_fanout.readable(), 0u);
    EXPECT_EQ(m_fanout.drainingReadable(), 0u);
    EXPECT_EQ(m_fanout.stalledCount(), 0);
    EXPECT_EQ(m_fanout.write(in, 1), 0u);
    EXPECT_EQ(m_fanout.channels(), 0);
}

// The stall rule end to end: a reader that stops holds the producer back for
// the stall time-out only; after that the live readers get every frame, the
// stopped ring keeps what it had, and exactly the frames it missed are
// counted. Once its reader consumes again it is served again.
TEST_F(RingFanoutTest, StalledReaderDropsOnlyItsOwnFramesAndRecovers)
{
    m_fanout.reset({ring(0), ring(1), ring(2)});
    Reader stopped{ring(0), {}};
    Reader live[] = {{ring(1), {}}, {ring(2), {}}};

    // Fill the stopped ring; it is not stalled yet, so it limits the others.
    for (int block = 0; block < 4; ++block) {
        ASSERT_EQ(produce(256), 256u);
        for (Reader &r : live)
            r.drain();
    }
    EXPECT_EQ(m_fanout.writable(), 0u);
    EXPECT_EQ(produce(256), 0u);

    g_nowNs += 250 * kMs;
    EXPECT_EQ(m_fanout.stalledCount(), 0) << "exactly the time-out is not yet a stall";
    g_nowNs += 1;
    EXPECT_EQ(m_fanout.stalledCount(), 1);
    EXPECT_TRUE(m_fanout.states()[0].stalled);
    EXPECT_EQ(m_fanout.writable(), 1024u);
    EXPECT_EQ(m_fanout.readable(), 1024u);
    EXPECT_EQ(m_fanout.drainingReadable(), 0u);

    for (int block = 0; block < 40; ++block) {
        g_nowNs += 5 * kMs;
        ASSERT_EQ(produce(300), 300u) << block;
        EXPECT_EQ(m_fanout.drainingReadable(), 300u);
        for (Reader &r : live)
            r.drain();
    }
    EXPECT_EQ(m_fanout.droppedFrames(), 40u * 300u);
    for (const Reader &r : live)
        EXPECT_EQ(r.received, sequence(0, m_next));

    // The reader wakes up and takes half of its backlog: the next refresh
    // sees progress, so the ring is live again and limits the writes.
    EXPECT_EQ(stopped.drain(512), 512u);
    EXPECT_EQ(m_fanout.stalledCount(), 0);
    EXPECT_EQ(m_fanout.writable(), 512u);
    const std::uint64_t resumedAt = m_next;
    EXPECT_EQ(produce(600), 512u);
    for (Reader &r : live)
        r.drain();
    stopped.drain();

    EXPECT_EQ(m_fanout.droppedFrames(), 40u * 300u);
    std::vector<float> expected = sequence(0, 1024);
    const std::vector<float> resumed = sequence(resumedAt, m_next);
    expected.insert(expected.end(), resumed.begin(), resumed.end());
    EXPECT_EQ(stopped.received, expected);
    for (const Reader &r : live)
        EXPECT_EQ(r.received, sequence(0, m_next));
}

TEST_F(RingFanoutTest, StalledRingTakesWhatFitsAndCountsTheRest)
{
    m_fanout.reset({ring(0), ring(1)});
    Reader stopped{ring(0), {}};
    Reader live{ring(1), {}};
    ASSERT_EQ(produce(1000), 1000u);
    live.drain();
    g_nowNs += 251 * kMs;
    ASSERT_EQ(m_fanout.stalledCount(), 1);

    // 24 frames still fit into the stalled ring; the other 476 are lost.
    ASSERT_EQ(produce(500), 500u);
    EXPECT_EQ(ring(0)->unread(), 1024u);
    EXPECT_EQ(m_fanout.droppedFrames(), 476u);
    stopped.drain();
    EXPECT_EQ(stopped.received, sequence(0, 1024));
}

TEST_F(RingFanoutTest, WhenEveryRingIsStalledNothingIsTaken)
{
    m_fanout.reset({ring(0), ring(1)});
    ASSERT_EQ(produce(100), 100u);
    g_nowNs += 300 * kMs;

    EXPECT_EQ(m_fanout.stalledCount(), 2);
    EXPECT_EQ(m_fanout.writable(), 0u);
    EXPECT_EQ(produce(100), 0u);
    EXPECT_EQ(m_fanout.droppedFrames(), 0u);
    EXPECT_EQ(ring(0)->unread(), 100u);
}

TEST_F(RingFanoutTest, ReaderThatKeepsConsumingIsNeverStalled)
{
    // The reader keeps a standing backlog, so its ring is never empty, yet
    // it consumes between writes; seconds of that are no stall.
    Reader busy{ring(0), {}};
    m_fanout.reset({ring(0)});
    ASSERT_EQ(produce(300), 300u);
    for (int step = 0; step < 50; ++step) {
        g_nowNs += 100 * kMs;
        ASSERT_EQ(produce(100), 100u);
        ASSERT_EQ(busy.drain(100), 100u);
        ASSERT_EQ(m_fanout.stalledCount(), 0) << "step " << step;
    }
    EXPECT_EQ(ring(0)->unread(), 300u);
    EXPECT_EQ(m_fanout.droppedFrames(), 0u);
    busy.drain();
    EXPECT_EQ(busy.received, sequence(0, m_next));
}

TEST_F(RingFanoutTest, AttachedRingWithOldBacklogStallsOnlyAfterTheTimeout)
{
    // Frames left by an earlier producer count as backlog from the moment of
    // attaching, not as a stall that already began.
    std::vector<float> left(200), right(200);
    const float *in[] = {left.data(), right.data()};
    ASSERT_EQ(ring(0)->write(in, 200), 200u);
    g_nowNs += 10'000 * kMs;
    ASSERT_TRUE(m_fanout.attach(ring(0)));
    EXPECT_EQ(m_fanout.states()[0].backlog, 200);

    g_nowNs += 250 * kMs;
    EXPECT_EQ(m_fanout.stalledCount(), 0);
    g_nowNs += 1;
    EXPECT_EQ(m_fanout.stalledCount(), 1);
}

TEST_F(RingFanoutTest, AttachAndDetachRefusals)
{
    rt::SpscRing mono(1, 1024);
    EXPECT_FALSE(m_fanout.attach(nullptr));
    EXPECT_FALSE(m_fanout.detach(ring(0)));
    ASSERT_TRUE(m_fanout.attach(ring(0)));
    EXPECT_EQ(m_fanout.channels(), 2);
    EXPECT_FALSE(m_fanout.attach(ring(0))) << "already attached";
    EXPECT_FALSE(m_fanout.attach(&mono)) << "other channel count";
    EXPECT_TRUE(m_fanout.attach(ring(1)));
    EXPECT_EQ(m_fanout.rings().size(), 2u);

    EXPECT_TRUE(m_fanout.detach(ring(0)));
    EXPECT_FALSE(m_fanout.detach(ring(0)));
    EXPECT_EQ(m_fanout.rings(), std::vector<rt::SpscRing *>{ring(1)});
    EXPECT_TRUE(m_fanout.detach(ring(1)));
    EXPECT_EQ(m_fanout.channels(), 0);

    // With nothing attached any channel count is welcome again.
    EXPECT_TRUE(m_fanout.attach(&mono));
    EXPECT_EQ(m_fanout.channels(), 1);
    EXPECT_TRUE(m_fanout.detach(&mono));
}

TEST_F(RingFanoutTest, DetachKeepsTheOtherRingsStates)
{
    m_fanout.reset({ring(0), ring(1), ring(2)});
    ASSERT_EQ(produce(100), 100u);
    Reader{ring(2), {}}.drain();
    g_nowNs += 251 * kMs;
    ASSERT_EQ(m_fanout.stalledCount(), 2);

    ASSERT_TRUE(m_fanout.detach(ring(0)));
    EXPECT_EQ(m_fanout.stalledCount(), 1);
    ASSERT_EQ(m_fanout.states().size(), 2u);
    EXPECT_TRUE(m_fanout.states()[0].stalled);
    EXPECT_FALSE(m_fanout.states()[1].stalled);
}

TEST_F(RingFanoutTest, ResetFiltersItsList)
{
    rt::SpscRing mono(1, 1024);
    struct Case
    {
        const char *name;
        std::vector<rt::SpscRing *> given;
        std::vector<rt::SpscRing *> kept;
        std::int32_t channels;
    };
    const Case cases[] = {
        {"nulls are dropped, order kept", {nullptr, ring(2), nullptr, ring(0)}, {ring(2), ring(0)}, 2},
        {"a repeated ring counts once", {ring(1), ring(0), ring(1)}, {ring(1), ring(0)}, 2},
        {"mixed channel counts", {ring(0), &mono}, {ring(0), &mono}, 0},
        {"empty list", {}, {}, 0},
    };
    for (const Case &c : cases) {
        m_fanout.reset(c.given);
        EXPECT_EQ(m_fanout.rings(), c.kept) << c.name;
        EXPECT_EQ(m_fanout.states().size(), c.kept.size()) << c.name;
        EXPECT_EQ(m_fanout.channels(), c.channels) << c.name;
    }
}

TEST_F(RingFanoutTest, RepeatedRingInResetReceivesEachFrameOnce)
{
    m_fanout.reset({ring(0), ring(0)});
    ASSERT_EQ(produce(100), 100u);
    Reader reader{ring(0), {}};
    reader.drain();
    EXPECT_EQ(reader.received, sequence(0, 100));
}

TEST_F(RingFanoutTest, MixedChannelCountsTakeNothing)
{
    // The producer's pointer list cannot fit rings of different widths;
    // copying would read past it.
    rt::SpscRing mono(1, 1024);
    m_fanout.reset({&mono, ring(0)});
    const float left[4] = {};
    const float *in[] = {left};
    EXPECT_EQ(m_fanout.write(in, 4), 0u);
    EXPECT_EQ(mono.unread(), 0u);
    EXPECT_EQ(ring(0)->unread(), 0u);
}

TEST_F(RingFanoutTest, ResetRestartsProgressButKeepsTheDropCount)
{
    m_fanout.reset({ring(0), ring(1)});
    Reader live{ring(1), {}};
    ASSERT_EQ(produce(1024), 1024u);
    live.drain();
    g_nowNs += 251 * kMs;
    ASSERT_EQ(produce(100), 100u);
    ASSERT_EQ(m_fanout.droppedFrames(), 100u);

    m_fanout.reset({ring(0), ring(1)});
    EXPECT_EQ(m_fanout.stalledCount(), 0);
    EXPECT_EQ(m_fanout.states()[0].backlog, 1024);
    EXPECT_EQ(m_fanout.droppedFrames(), 100u);
}

} // namespace
