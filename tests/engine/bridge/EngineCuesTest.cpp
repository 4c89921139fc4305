#include "engine/bridge/EngineCues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using engine::CueMarker;

TEST(ToEngineCues, KeepsOrderPositionsAndKnownKinds)
{
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case
    {
        std::int32_t kind;
        std::int32_t expected;
    };
    // Anything outside cue out .. marker is read as a cue in.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 0},
                          {7, 0}, {-1, 0}, {kMin, 0}, {kMax, 0}};

    QList<CueMarker> markers;
    std::int64_t position = -5;
    for (const Case &c : cases)
        markers.append(CueMarker{c.kind, position += 1'000'000'007});
    // Positions are media time and pass through unchecked, extremes included.
    markers.append(CueMarker{1, std::numeric_limits<std::int64_t>::min()});
    markers.append(CueMarker{3, std::numeric_limits<std::int64_t>::max()});

    const std::vector<timeline::CuePoint> points = engine::toEngineCues(markers);

    ASSERT_EQ(points.size(), static_cast<std::size_t>(markers.size()));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "kind " << cases[i].kind);
        EXPECT_EQ(points[i].kind, cases[i].expected);
        EXPECT_EQ(points[i].positionNs, markers[static_cast<qsizetype>(i)].positionNs);
    }
    EXPECT_EQ(points[std::size(cases)].kind, 1);
    EXPECT_EQ(points[std::size(cases)].positionNs, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(points.back().kind, 3);
    EXPECT_EQ(points.back().positionNs, std::numeric_limits<std::int64_t>::max());
}

TEST(ToEngineCues, EmptyListGivesNoCues)
{
    EXPECT_TRUE(engine::toEngineCues({}).empty());
}

} // namespace
