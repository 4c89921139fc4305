#include "engine/logging/Log.h"
#include "engine/rt/RtGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

TEST(RtGuardTest, GuardsNestAndRestoreTheDepthTheyFound)
{
    EXPECT_FALSE(rt::inRtSection());
    {
        rt::RtGuard outer;
        EXPECT_TRUE(rt::inRtSection());
        {
            rt::RtGuard inner;
            EXPECT_TRUE(rt::inRtSection());
        }
        EXPECT_TRUE(rt::inRtSection()) << "leaving the inner guard keeps the outer section";
    }
    EXPECT_FALSE(rt::inRtSection());
}

TEST(RtGuardTest, SectionBelongsToItsThreadOnly)
{
    rt::RtGuard guard;
    bool otherThreadInSection = true;
    std::thread([&otherThreadInSection] { otherThreadInSection = rt::inRtSection(); }).join();
    EXPECT_FALSE(otherThreadInSection);
    EXPECT_TRUE(rt::inRtSection());
}

void logInsideGuard()
{
    rt::RtGuard guard;
    logging::logf(logging::Level::Info, "mixer", "block %d", 1);
}

#if HVX_RT_CHECKS
void logAfterGuard()
{
    {
        rt::RtGuard guard;
    }
    logging::logf(logging::Level::Info, "mixer", "block %d", 1);
    std::exit(0);
}

TEST(RtGuardDeathTest, LoggingInsideAGuardedSectionStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(logInsideGuard(), "logging::logf called inside a real-time section");
    EXPECT_EXIT(logAfterGuard(), ::testing::ExitedWithCode(0), "mixer: block 1");
}
#else
TEST(RtGuardTest, ReleaseBuildsLogWithoutChecking)
{
    ::testing::internal::CaptureStderr();
    logInsideGuard();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "mixer: block 1\n");
}
#endif

} // namespace
