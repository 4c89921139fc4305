#include "engine/ctl/OutputId.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ctl {

void PrintTo(const OutputId &output, std::ostream *os)
{
    *os << "{" << static_cast<int>(output.kind) << ", \"" << output.id << "\"}";
}

} // namespace ctl

namespace {

using ctl::OutputId;

struct KeyCase
{
    OutputId output;
    std::string key;
};

// One of every kind, with ids that look like other keys or hold separators.
const KeyCase kKeys[] = {
    {{OutputId::Canvas, "main"}, "canvas:main"},
    {{OutputId::Bus, "pa"}, "bus:pa"},
    {{OutputId::Zone, "board#s2"}, "zone:board#s2"},
    {{OutputId::Layer, "main#lower"}, "layer:main#lower"},
    {{OutputId::Canvas, "bus:x"}, "canvas:bus:x"},
    {{OutputId::Bus, "zone:y"}, "bus:zone:y"},
    {{OutputId::Canvas, ""}, "canvas:"},
    {{OutputId::Zone, "a#b#c"}, "zone:a#b#c"},
};

class OutputKeyTest : public testing::TestWithParam<KeyCase>
{
};

TEST_P(OutputKeyTest, KeyIsWrittenAndReadBack)
{
    const KeyCase &c = GetParam();
    EXPECT_EQ(c.output.toKey(), c.key);
    EXPECT_EQ(OutputId::fromKey(c.key), c.output);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, OutputKeyTest, testing::ValuesIn(kKeys));

TEST(OutputIdTest, KeysWithoutAKnownPrefixNameACanvasByTheWholeKey)
{
    const struct
    {
        std::string key;
        OutputId expected;
    } cases[] = {
        {"canvas:", {OutputId::Canvas, ""}},
        {"", {OutputId::Canvas, ""}},
        {"Canvas:a", {OutputId::Canvas, "Canvas:a"}}, // prefixes are case-sensitive
        {"BUS:a", {OutputId::Canvas, "BUS:a"}},
        {"bux:a", {OutputId::Canvas, "bux:a"}},
        {"main", {OutputId::Canvas, "main"}},
        {"bus", {OutputId::Canvas, "bus"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(OutputId::fromKey(c.key), c.expected);
    }
}

TEST(OutputIdTest, CanvasOfEachKind)
{
    const struct
    {
        OutputId output;
        std::string canvas;
    } cases[] = {
        {{OutputId::Canvas, "main"}, "main"},
        {{OutputId::Zone, "c#s#t"}, "c#s"}, // the last '#' separates
        {{OutputId::Zone, "c#s"}, "c"},
        {{OutputId::Layer, "c#lane"}, "c"},
        {{OutputId::Layer, "c"}, "c"}, // no '#': the whole id
        {{OutputId::Bus, "pa#1"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output.toKey());
        EXPECT_EQ(c.output.canvasId(), c.canvas);
    }
}

TEST(OutputIdTest, ZonesAndLayersAreNamedAfterTheirCanvas)
{
    EXPECT_EQ(OutputId::zone("c", "s").toKey(), "zone:c#s");
    EXPECT_EQ(OutputId::layer("c", "lower"), (OutputId{OutputId::Layer, "c#lower"}));
    EXPECT_EQ(OutputId::layer("c", "lower").canvasId(), "c");
}

TEST(OutputIdTest, EqualOnlyInKindAndId)
{
    EXPECT_EQ((OutputId{OutputId::Bus, "a"}), (OutputId{OutputId::Bus, "a"}));
    EXPECT_NE((OutputId{OutputId::Bus, "a"}), (OutputId{OutputId::Canvas, "a"}));
    EXPECT_NE((OutputId{OutputId::Bus, "a"}), (OutputId{OutputId::Bus, "A"}));
}

} // namespace
