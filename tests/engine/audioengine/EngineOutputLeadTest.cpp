#include "tests/engine/audioengine/SourcesTestSupport.h"

#include "engine/audioengine/SourceSlot.h"
#include "engine/audioengine/SourceTap.h"

#include <gtest/gtest.h>

using namespace sourcestest;

namespace {

constexpr std::size_t kProbe = 512;

const std::string &sweep()
{
    static const std::string path = audiotest::makeSweepFile(fixtures::MediaFormat::Wav, kRate, 2000);
    return path;
}

// Where in the sweep the captured frames from `from` on come from; -1 when
// nowhere.
std::int64_t sweepOffsetOf(const std::vector<float> &captured, std::size_t from)
{
    static const audiotest::Decoded decoded = audiotest::decodeFile(sweep(), kRate, 2);
    const std::vector<float> &reference = decoded.channels[0];
    for (std::size_t offset = 0; offset + kProbe <= reference.size(); ++offset) {
        if (maxDiff(captured, from, reference, offset, kProbe) < 1e-4)
            return static_cast<std::int64_t>(offset);
    }
    return -1;
}

class OutputLeadSourceTest : public SourcesFixture
{
};

// A device whose output takes a slower path gets a lead: from the change on
// it plays the source exactly that much further ahead, so that what comes out
// of the slower path goes on where it was.
TEST_F(OutputLeadSourceTest, ANewLeadMovesBoundSourcesAheadByExactlyTheLead)
{
    constexpr std::int64_t kLeadFrames = 2400;
    const std::uint32_t handle = engine().loadSource(request(sweep()));
    ASSERT_NE(handle, audioengine::kInvalidSource);
    engine().play(handle, 0.0);
    settle();
    pump(40, {handle});

    const auto turn = static_cast<std::size_t>(capturedFrames());
    const std::int64_t before = sweepOffsetOf(channel(0), turn - kProbe);
    ASSERT_GE(before, 0);

    engine().setOutputLeadNs("jack:out", framesToNs(kLeadFrames));
    settle();
    pump(8, {handle});
    const std::int64_t after = sweepOffsetOf(channel(0), turn);
    EXPECT_NEAR(static_cast<double>(after), static_cast<double>(before + static_cast<std::int64_t>(kProbe) + kLeadFrames),
                1.0);

    // The lead already in force leaves the source alone: its tap is not
    // restarted.
    std::int64_t consumed = 0;
    onControl(engine(), [&] { consumed = EngineTestAccess::slot(engine(), handle)->bindings.at(0).tap->framesConsumed; });
    engine().setOutputLeadNs("jack:out", framesToNs(kLeadFrames));
    settle();
    std::int64_t consumedAfter = 0;
    onControl(engine(),
              [&] { consumedAfter = EngineTestAccess::slot(engine(), handle)->bindings.at(0).tap->framesConsumed; });
    EXPECT_GE(consumedAfter, consumed);
    EXPECT_GE(consumed, 8 * kBlock);
}

} // namespace
