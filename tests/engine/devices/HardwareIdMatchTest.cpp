#include "engine/devices/HardwareIdMatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using devices::MatchCandidate;
using devices::Point;
using devices::matchByHardwareId;

TEST(HardwareIdMatch, NearestCarrierWinsEarliestOnTies)
{
    const std::vector<MatchCandidate> candidates = {
        {"qt:a", {0, 0}, 0},
        {"qt:b", {1900, 0}, 1},
        {"qt:a", {1920, 0}, 2},
    };
    EXPECT_EQ(matchByHardwareId("qt:a", {1900, 10}, candidates), 2);
    EXPECT_EQ(matchByHardwareId("qt:a", {960, 0}, candidates), 0);
    EXPECT_EQ(matchByHardwareId("qt:b", {0, 0}, candidates), 1);
    EXPECT_EQ(matchByHardwareId("qt:", {0, 0}, candidates), -1);
    EXPECT_EQ(matchByHardwareId("QT:A", {0, 0}, candidates), -1);
}

TEST(HardwareIdMatch, EmptyIdOrListMatchesNothing)
{
    const std::vector<MatchCandidate> unidentified = {{"", {0, 0}, 0}};
    EXPECT_EQ(matchByHardwareId("", {0, 0}, unidentified), -1);
    EXPECT_EQ(matchByHardwareId("qt:a", {0, 0}, {}), -1);
}

} // namespace
