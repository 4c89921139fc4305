#include "tests/engine/audioengine/SourcesTestSupport.h"

#include "engine/audioengine/SourceSlot.h"

#include <gtest/gtest.h>

using namespace sourcestest;

namespace {

class EnginePlayheadsTest : public SourcesFixture
{
protected:
    std::string sweep() { return audiotest::makeSweepFile(fixtures::MediaFormat::Wav, kRate, 2000); }
};

TEST_F(EnginePlayheadsTest, APlayheadIsEmptyUnlessItsSourceIsLoaded)
{
    const audioengine::SourcePlayhead empty{-1, -1, -1, 0, false, false};
    EXPECT_EQ(engine().playhead(0), empty);
    EXPECT_EQ(engine().playhead(1025), empty);
    EXPECT_EQ(engine().playhead(7), empty) << "never used";

    const std::uint32_t handle = engine().loadSource(request(sweep()));
    ASSERT_NE(handle, audioengine::kInvalidSource);
    engine().play(handle, 0.0);
    settle();
    pump(40, {handle});
    settle();
    const audioengine::SourcePlayhead playing = engine().playhead(handle);
    EXPECT_TRUE(playing.valid);
    EXPECT_EQ(playing.durationNs, 2'000'000'000);
    EXPECT_EQ(playing.section, 0);
    EXPECT_FALSE(playing.inLoopSection);
    EXPECT_NEAR(static_cast<double>(playing.positionNs), static_cast<double>(framesToNs(40 * kBlock)), 1e6);

    engine().unloadSource(handle);
    EXPECT_EQ(engine().playhead(handle), empty);
    EXPECT_FALSE(engine().isLoaded(handle));
}

TEST_F(EnginePlayheadsTest, The257thUnreadSpanIsDroppedAndCounted)
{
    EngineTestAccess::queueSpans(engine(), 3, 257);
    EXPECT_EQ(engine().droppedPresentedSpans(), 1u);
    const auto spans = drainSpans(engine());
    ASSERT_EQ(spans.size(), 256u);
    EXPECT_EQ(spans.front().source, 3u);
    EXPECT_EQ(spans.front().span.sourceStartNs, 0);
    EXPECT_EQ(spans.back().span.sourceStartNs, 255) << "the newest one was dropped, not the oldest";
    // Read, the queue takes spans again.
    EngineTestAccess::queueSpans(engine(), 3, 1);
    EXPECT_EQ(drainSpans(engine()).size(), 1u);
    EXPECT_EQ(engine().droppedPresentedSpans(), 1u);
}

// Spans follow what was heard: the reference tap changing ends the open
// span as interrupted, and the heard media and times line up.
TEST_F(EnginePlayheadsTest, AReferenceChangeInterruptsTheOpenSpan)
{
    const std::uint32_t handle = engine().loadSource(request(sweep()));
    ASSERT_NE(handle, audioengine::kInvalidSource);
    engine().play(handle, 0.0);
    settle();
    for (int i = 0; i < 10; ++i) {
        pump(4, {handle});
        settle();
    }
    ASSERT_TRUE(engine().routeSource(handle, {"aux"}));
    for (int i = 0; i < 10; ++i) {
        pump(4, {handle});
        settle();
    }
    const auto spans = drainSpans(engine());
    ASSERT_FALSE(spans.empty());
    const auto interrupted = std::find_if(spans.begin(), spans.end(), [](const audioengine::SourceSpanRecord &r) {
        return r.span.end == timeline::SpanEnd::Interrupted;
    });
    ASSERT_NE(interrupted, spans.end());
    EXPECT_EQ(interrupted->source, handle);
    EXPECT_LT(interrupted->span.presentedStartNs, interrupted->span.presentedEndNs);
    const std::int64_t heard = interrupted->span.sourceEndNs - interrupted->span.sourceStartNs;
    const std::int64_t presented = interrupted->span.presentedEndNs - interrupted->span.presentedStartNs;
    EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(presented), 11e6);
}

TEST_F(EnginePlayheadsTest, TheSpanToleranceIsTwoBlocksWithAOneMillisecondFloor)
{
    const std::uint32_t handle = engine().loadSource(request(sweep()));
    ASSERT_NE(handle, audioengine::kInvalidSource);
    struct Case
    {
        int blockFrames;
        std::int64_t toleranceNs;
    };
    for (const Case c : {Case{256, 2 * (256 * 1'000'000'000LL / 48000)}, Case{16, 1'000'000}}) {
        capture()->pump(c.blockFrames);
        std::int64_t tolerance = 0;
        onControl(engine(), [&] {
            tolerance = EngineTestAccess::spanToleranceNs(engine(), EngineTestAccess::slot(engine(), handle)->bindings.at(0));
        });
        EXPECT_EQ(tolerance, c.toleranceNs) << c.blockFrames;
    }
}

} // namespace
