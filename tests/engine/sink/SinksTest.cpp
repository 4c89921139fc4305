#include "engine/programimage/ProgramFanoutSink.h"
#include "engine/programimage/ProgramRing.h"
#include "engine/sink/StampedRing.h"
#include "engine/videoengine/FanoutSink.h"
#include "tests/engine/videoengine/support/TestFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using programimage::PixelFormat;
using programimage::ProgramFrame;
using programimage::ProgramRing;
using videoengine::FanoutSink;
using videotest::makeFrame;
using videotest::RecordingSink;

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

ProgramFrame programFrame(std::int64_t stampNs, std::uint8_t fill = 7)
{
    ProgramFrame frame;
    frame.width = 2;
    frame.height = 2;
    frame.byteCount = 16;
    frame.pixels.reset(new std::uint8_t[16]);
    std::memset(frame.pixels.get(), fill, 16);
    frame.stampNs = stampNs;
    return frame;
}

// A program sink with settable answers that records what it receives.
class FakeProgramSink final : public programimage::ProgramFrameSink
{
public:
    FakeProgramSink(std::int32_t writable, bool consuming, bool uyvy = false)
        : m_writable(writable), m_consuming(consuming), m_uyvy(uyvy)
    {
    }
    void push(ProgramFrame frame, std::int64_t stampNs) override
    {
        received.push_back(frame.pixels.get());
        stamps.push_back(stampNs);
        frames.push_back(std::move(frame));
    }
    void flush() override { ++flushes; }
    std::int32_t writableFrames() const override { return m_writable; }
    bool consuming() const override { return m_consuming; }
    bool acceptsFormat(PixelFormat format) const override
    {
        return format == PixelFormat::Rgba || (format == PixelFormat::Uyvy && m_uyvy);
    }

    std::vector<const std::uint8_t *> received;
    std::vector<std::int64_t> stamps;
    std::vector<ProgramFrame> frames;
    int flushes = 0;

private:
    std::int32_t m_writable;
    bool m_consuming;
    bool m_uyvy;
};

// Both fan-outs pace their producer by the sinks that are read, and fall back
// to the roomiest sink when nobody reads.
struct WritableCase
{
    const char *name;
    std::vector<std::pair<bool, std::int32_t>> sinks; // consuming, writable
    std::int32_t expected;
};

class FanoutWritable : public ::testing::TestWithParam<WritableCase>
{
};

TEST_P(FanoutWritable, FollowsTheSinksThatAreRead)
{
    const WritableCase &c = GetParam();
    FanoutSink source;
    programimage::ProgramFanoutSink program;
    for (const auto &[consuming, writable] : c.sinks) {
        ASSERT_TRUE(source.addSink(std::make_shared<RecordingSink>(writable, consuming)));
        ASSERT_TRUE(program.addSink(std::make_shared<FakeProgramSink>(writable, consuming)));
    }
    EXPECT_EQ(source.writableFrames(), c.expected);
    EXPECT_EQ(program.writableFrames(), c.expected);
    EXPECT_TRUE(source.consuming());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FanoutWritable,
    ::testing::Values(WritableCase{"one_read_one_unread", {{true, 3}, {false, 8}}, 3},
                      WritableCase{"none_read", {{false, 3}, {false, 8}}, 8},
                      WritableCase{"two_read", {{true, 5}, {true, 2}, {false, 8}}, 2},
                      WritableCase{"no_sinks", {}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FanoutSink, ReplaysTheLastPictureToALateSinkOnlyWithReplayOn)
{
    for (const bool replay : {true, false}) {
        SCOPED_TRACE(replay ? "replay on" : "replay off");
        FanoutSink fanout;
        fanout.setReplayLast(replay);
        auto early = std::make_shared<RecordingSink>();
        ASSERT_TRUE(fanout.addSink(early));
        fanout.push(makeFrame(40'000'000), 1'040'000'000);

        auto late = std::make_shared<RecordingSink>();
        ASSERT_TRUE(fanout.addSink(late));
        if (replay) {
            ASSERT_EQ(late->pushes().size(), 1u);
            EXPECT_EQ(late->pushes()[0].ptsNs, 1'040'000'000);
            EXPECT_EQ(late->pushes()[0].mediaNs, 40'000'000);
        } else {
            EXPECT_TRUE(late->pushes().empty());
        }

        // A sink already attached is refused and gets no second replay.
        EXPECT_FALSE(fanout.addSink(late));
        EXPECT_FALSE(fanout.addSink(nullptr));
        EXPECT_EQ(late->pushes().size(), replay ? 1u : 0u);

        fanout.push(makeFrame(80'000'000), 1'080'000'000);
        EXPECT_EQ(late->pushes().back().ptsNs, 1'080'000'000);
        EXPECT_EQ(early->pushes().size(), 2u);

        // A flush forgets the picture to replay.
        fanout.flush();
        EXPECT_EQ(early->flushes(), 1);
        auto afterFlush = std::make_shared<RecordingSink>();
        ASSERT_TRUE(fanout.addSink(afterFlush));
        EXPECT_TRUE(afterFlush->pushes().empty());
    }
}

TEST(FanoutSink, SharesOnePictureAmongItsSinksAndIgnoresEmptyOnes)
{
    FanoutSink fanout;
    struct Keeper final : videoengine::FrameSink
    {
        void push(codec::VideoFrameRef frame, std::int64_t) override { kept.push_back(std::move(frame)); }
        void flush() override {}
        std::int32_t writableFrames() const override { return 1; }
        bool consuming() const override { return true; }
        void setCapacity(int) override {}
        std::uint64_t uploadFailures() const override { return 2; }
        std::vector<codec::VideoFrameRef> kept;
    };
    auto a = std::make_shared<Keeper>();
    auto b = std::make_shared<Keeper>();
    ASSERT_TRUE(fanout.addSink(a));
    ASSERT_TRUE(fanout.addSink(b));
    fanout.push(codec::VideoFrameRef{}, 5);
    EXPECT_TRUE(a->kept.empty());

    fanout.push(makeFrame(0), 5);
    ASSERT_EQ(a->kept.size(), 1u);
    ASSERT_EQ(b->kept.size(), 1u);
    EXPECT_TRUE(videotest::samePicture(a->kept[0], b->kept[0]));
    EXPECT_EQ(fanout.uploadFailures(), 4u);

    fanout.removeSink(a);
    EXPECT_EQ(fanout.sinkCount(), 1u);
    fanout.removeSink(a);
    EXPECT_EQ(fanout.sinkCount(), 1u);
}

TEST(FanoutSink, KeepsTheLargestCapacityForLaterSinksButPassesEachRequestOn)
{
    FanoutSink fanout;
    auto early = std::make_shared<RecordingSink>();
    ASSERT_TRUE(fanout.addSink(early));
    fanout.setCapacity(6);
    fanout.setCapacity(4);
    EXPECT_EQ(fanout.capacity(), 6);
    EXPECT_EQ(early->capacities(), (std::vector<int>{6, 4}));

    auto late = std::make_shared<RecordingSink>();
    ASSERT_TRUE(fanout.addSink(late));
    EXPECT_EQ(late->capacities(), (std::vector<int>{6}));
}

TEST(ProgramFanoutSink, CopiesBytesForEverySinkButTheLastAndAsksAllForFormats)
{
    programimage::ProgramFanoutSink fanout;
    EXPECT_TRUE(fanout.acceptsFormat(PixelFormat::Uyvy));
    EXPECT_FALSE(fanout.consuming());

    auto uyvyRing = std::make_shared<ProgramRing>(4);
    uyvyRing->setAcceptsUyvy(true);
    auto plainRing = std::make_shared<ProgramRing>(4);
    ASSERT_TRUE(fanout.addSink(uyvyRing));
    EXPECT_TRUE(fanout.acceptsFormat(PixelFormat::Uyvy));
    ASSERT_TRUE(fanout.addSink(plainRing));
    EXPECT_FALSE(fanout.acceptsFormat(PixelFormat::Uyvy));
    EXPECT_TRUE(fanout.acceptsFormat(PixelFormat::Rgba));
    EXPECT_FALSE(fanout.addSink(plainRing));
    fanout.removeSink(uyvyRing);
    fanout.removeSink(plainRing);

    auto first = std::make_shared<FakeProgramSink>(4, false);
    auto last = std::make_shared<FakeProgramSink>(4, true);
    ASSERT_TRUE(fanout.addSink(first));
    ASSERT_TRUE(fanout.addSink(last));
    EXPECT_TRUE(fanout.consuming());

    ProgramFrame frame = programFrame(100, 9);
    const std::uint8_t *original = frame.pixels.get();
    fanout.push(std::move(frame), 100);
    fanout.push(ProgramFrame{}, 140); // no pixels: ignored
    ASSERT_EQ(first->received.size(), 1u);
    ASSERT_EQ(last->received.size(), 1u);
    EXPECT_EQ(last->received[0], original);
    EXPECT_NE(first->received[0], original);
    EXPECT_EQ(first->frames[0].byteCount, 16u);
    EXPECT_EQ(first->frames[0].pixels[15], 9);
    EXPECT_EQ(first->frames[0].stampNs, 100);
    EXPECT_EQ(first->stamps[0], 100);

    fanout.flush();
    EXPECT_EQ(first->flushes, 1);
    EXPECT_EQ(last->flushes, 1);
}

TEST(StampedRing, RemovesMatchingEntriesKeepingTheOrderOfTheRest)
{
    sink::StampedRing<int> ring(4, 5);
    for (const std::int64_t stamp : {100, 200, 300, 400})
        ring.push(static_cast<int>(stamp / 100) % 3, stamp); // values 1, 2, 0, 1
    ring.removeIf([](int value) { return value == 1; });
    std::vector<std::int64_t> stamps;
    ring.forEach([&](int, std::int64_t stamp) { stamps.push_back(stamp); });
    EXPECT_EQ(stamps, (std::vector<std::int64_t>{200, 300}));
    // Removal leaves the newest stamp as the bar for the next push.
    EXPECT_FALSE(ring.push(7, 300));
    EXPECT_TRUE(ring.push(7, 301));
    EXPECT_EQ(ring.selectFor(350, 200).stampNs, 301);
    EXPECT_EQ(ring.selectFor(350, 200).skipped, 1);
}

TEST(ProgramRing, ClampsItsDepthAndKeepsOnlyNewerStamps)
{
    EXPECT_EQ(ProgramRing(0).depth(), 1);
    EXPECT_EQ(ProgramRing(40).depth(), 16);

    ProgramRing ring(4);
    EXPECT_EQ(ring.newestStampNs(), kNone);
    for (const std::int64_t stamp : {100, 200, 200, 150})
        ring.push(programFrame(stamp), stamp);
    EXPECT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring.newestStampNs(), 200);
    EXPECT_EQ(ring.selectFor(150, kNone).stampNs, 100);
    EXPECT_EQ(ring.writableFrames(), 4);

    for (const std::int64_t stamp : {300, 400, 500})
        ring.push(programFrame(stamp), stamp);
    EXPECT_EQ(ring.size(), 4u);
    ring.setDepth(2);
    EXPECT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring.selectFor(450, kNone).stampNs, 400);
    EXPECT_EQ(ring.selectFor(350, kNone).stampNs, kNone);

    EXPECT_TRUE(ring.acceptsFormat(PixelFormat::Rgba));
    EXPECT_FALSE(ring.acceptsFormat(PixelFormat::Uyvy));
    EXPECT_FALSE(ring.acceptsFormat(PixelFormat::Planar420A));
    ring.setAcceptsUyvy(true);
    EXPECT_TRUE(ring.acceptsFormat(PixelFormat::Uyvy));
    EXPECT_TRUE(ring.consuming());
    ring.setConsuming(false);
    EXPECT_FALSE(ring.consuming());

    ring.push(ProgramFrame{}, 900);
    EXPECT_EQ(ring.newestStampNs(), 500);
    ring.flush();
    EXPECT_EQ(ring.size(), 0u);
}

struct SelectCase
{
    const char *name;
    std::int64_t displayNs;
    std::int64_t lastStampNs;
    std::int64_t selected; // kNone: nothing
    std::int32_t skipped;
    bool repeated;
};

class RingSelection : public ::testing::TestWithParam<SelectCase>
{
};

TEST_P(RingSelection, PicksTheNewestPictureDueAndCountsWhatWentUnseen)
{
    const SelectCase &c = GetParam();
    ProgramRing ring(8);
    for (const std::int64_t stamp : {100, 140, 180, 220})
        ring.push(programFrame(stamp), stamp);
    const ProgramRing::Selection selection = ring.selectFor(c.displayNs, c.lastStampNs);
    EXPECT_EQ(selection.stampNs, c.selected);
    EXPECT_EQ(selection.frame != nullptr, c.selected != kNone);
    if (selection.frame) {
        EXPECT_EQ(selection.frame->stampNs, c.selected);
    }
    EXPECT_EQ(selection.skipped, c.skipped);
    EXPECT_EQ(selection.repeated, c.repeated);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RingSelection,
    ::testing::Values(SelectCase{"between_entries", 190, 100, 180, 1, false},
                      SelectCase{"before_the_oldest", 90, 100, kNone, 0, false},
                      SelectCase{"past_the_newest_again", 500, 220, 220, 0, true},
                      SelectCase{"first_selection", 190, kNone, 180, 0, false},
                      SelectCase{"exactly_on_a_stamp", 140, 100, 140, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Pushes race attaching, detaching and flushing: every sink sees its pictures
// in push order, and a late joiner's replayed picture is never newer than the
// pushes that follow it.
TEST(FanoutSink, PushesRaceAttachDetachAndFlushWithoutReordering)
{
    FanoutSink fanout;
    fanout.setReplayLast(true);
    constexpr int kPictures = 400;
    std::atomic<bool> producing{true};
    std::vector<std::shared_ptr<RecordingSink>> joined;

    std::thread producer([&] {
        for (int i = 0; i < kPictures; ++i)
            fanout.push(makeFrame(i * 40'000'000LL), 1'000'000'000LL + i * 40'000'000LL);
        producing.store(false);
    });
    std::thread flusher([&] {
        while (producing.load()) {
            fanout.flush();
            (void)fanout.writableFrames();
            std::this_thread::yield();
        }
    });
    while (producing.load()) {
        auto sink = std::make_shared<RecordingSink>();
        fanout.addSink(sink);
        joined.push_back(sink);
        fanout.setCapacity(static_cast<int>(joined.size()));
        if (joined.size() > 3)
            fanout.removeSink(joined[joined.size() - 4]);
        std::this_thread::yield();
    }
    producer.join();
    flusher.join();

    for (const auto &sink : joined) {
        const std::vector<RecordingSink::Push> pushes = sink->pushes();
        for (std::size_t i = 1; i < pushes.size(); ++i)
            ASSERT_LT(pushes[i - 1].ptsNs, pushes[i].ptsNs) << "a sink saw pictures out of order";
    }
}

} // namespace
