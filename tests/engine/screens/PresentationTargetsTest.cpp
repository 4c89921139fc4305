// Which canvas gets which screen: rank among a canvas's own available
// screens first, configuration order on a tie, floating when left without
// one, hidden when not wanted.

#include "engine/screens/PresentationTargets.h"

#include <gtest/gtest.h>

#include <ostream>

namespace engine::detail {

void PrintTo(const PresentationTarget &target, std::ostream *os)
{
    *os << target.canvasId << ':' << target.kind << ':' << target.screenId;
}

} // namespace engine::detail

namespace {

using engine::detail::CanvasPresentationInput;
using engine::detail::PresentationTarget;
using engine::detail::FullScreen;
using engine::detail::Floating;
using engine::detail::Hidden;

struct Case
{
    const char *name;
    std::vector<CanvasPresentationInput> inputs;
    std::set<std::string> available;
    std::vector<PresentationTarget> expected;
};

TEST(PresentationTargets, AssignsScreensByRankThenConfigurationOrder)
{
    const std::vector<Case> cases = {
        {"both want D1 first: the earlier canvas wins, the other floats",
         {{"A", true, {"D1"}}, {"B", true, {"D1"}}},
         {"D1"},
         {{"A", FullScreen, "D1"}, {"B", Floating, ""}}},
        {"both want D1 first: the loser takes its next available screen",
         {{"A", true, {"D1"}}, {"B", true, {"D1", "D3", "D2"}}},
         {"D1", "D2"},
         {{"A", FullScreen, "D1"}, {"B", FullScreen, "D2"}}},
        {"a lower rank beats configuration order",
         {{"A", true, {"D2", "D1"}}, {"B", true, {"D1"}}},
         {"D1", "D2"},
         {{"A", FullScreen, "D2"}, {"B", FullScreen, "D1"}}},
        {"an unavailable screen takes no rank",
         {{"A", true, {"gone", "D1"}}, {"B", true, {"D2", "D1"}}},
         {"D1", "D2"},
         {{"A", FullScreen, "D1"}, {"B", FullScreen, "D2"}}},
        {"every screen of a canvas, in leg order",
         {{"A", true, {"D1", "D2"}}},
         {"D1", "D2"},
         {{"A", FullScreen, "D1"}, {"A", FullScreen, "D2"}}},
        {"a screen listed twice is taken once",
         {{"A", true, {"D1", "D1"}}},
         {"D1"},
         {{"A", FullScreen, "D1"}}},
        {"wanted without legs or without available screens floats",
         {{"A", true, {}}, {"B", true, {"D9"}}},
         {"D1"},
         {{"A", Floating, ""}, {"B", Floating, ""}}},
        {"an unwanted canvas is hidden and claims nothing",
         {{"A", false, {"D1"}}, {"B", true, {"D1"}}},
         {"D1"},
         {{"A", Hidden, ""}, {"B", FullScreen, "D1"}}},
        {"no canvases, no targets", {}, {"D1"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::detail::presentationTargets(c.inputs, c.available), c.expected);
    }
}

} // namespace
