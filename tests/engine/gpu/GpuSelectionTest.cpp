#include "engine/gpu/GpuSelection.h"
#include "engine/logging/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kGiB = 1073741824ull;

struct Line
{
    logging::Level level;
    std::string tag;
    std::string text;
};

void captureSink(void *userData, logging::Level level, const char *tag, const char *text)
{
    static_cast<std::vector<Line> *>(userData)->push_back({level, tag, text});
}

class GpuLogFixture : public ::testing::Test
{
protected:
    void SetUp() override { logging::setLogSink(&captureSink, &lines); }
    void TearDown() override { logging::setLogSink(nullptr, nullptr); }

    std::vector<Line> lines;
};

gpu::GpuAdapter adapter(const char *name, std::int32_t index, std::uint64_t memory, bool integrated,
                        bool highPerformance = false)
{
    gpu::GpuAdapter a;
    a.name = name;
    a.index = index;
    a.luid = gpu::AdapterLuid{static_cast<std::uint32_t>(100 + index), index};
    a.dedicatedVideoMemory = memory;
    a.integrated = integrated;
    a.highPerformance = highPerformance;
    return a;
}

struct ResolveCase
{
    const char *label;
    std::vector<gpu::GpuAdapter> adapters;
    std::optional<gpu::AdapterLuid> saved;
    std::optional<std::string> environment;
    std::optional<std::string> expectedName; // none: no selection
    gpu::GpuSelectionSource expectedSource;
    std::vector<std::string> expectedWarnings;
    std::string expectedInfo;                // the decisive info line, empty for none
};

class ResolveTest : public GpuLogFixture, public ::testing::WithParamInterface<ResolveCase>
{
};

TEST_P(ResolveTest, ChoosesAndExplains)
{
    const ResolveCase &c = GetParam();
    const auto selection = gpu::detail::resolveGpuAdapter(c.adapters, c.saved, c.environment);

    if (!c.expectedName) {
        EXPECT_FALSE(selection.has_value());
    } else {
        ASSERT_TRUE(selection.has_value());
        EXPECT_EQ(selection->adapter.name, *c.expectedName);
        EXPECT_EQ(selection->source, c.expectedSource);
    }

    std::vector<std::string> warnings;
    std::vector<std::string> infos;
    for (const Line &line : lines) {
        EXPECT_EQ(line.tag, "gpu");
        (line.level == logging::Level::Warning ? warnings : infos).push_back(line.text);
    }
    EXPECT_EQ(warnings, c.expectedWarnings);
    if (c.expectedInfo.empty())
        EXPECT_TRUE(infos.empty());
    else
        EXPECT_EQ(infos, std::vector<std::string>{c.expectedInfo});
}

const std::vector<gpu::GpuAdapter> kIntegratedPreferred = {
    adapter("A", 0, 512 * 1024 * 1024ull, true, true),
    adapter("B", 1, 4 * kGiB, false),
    adapter("C", 2, 8 * kGiB, false),
};

const std::vector<gpu::GpuAdapter> kTwoDiscreteTied = {
    adapter("A", 0, 0, true, true),
    adapter("B", 1, 4 * kGiB, false),
    adapter("C", 2, 4 * kGiB, false),
};

const std::vector<gpu::GpuAdapter> kDiscreteFirst = {
    adapter("A", 0, 4 * kGiB, false),
    adapter("B", 1, 0, true),
};

const std::vector<gpu::GpuAdapter> kDiscretePreferred = {
    adapter("A", 0, 0, true),
    adapter("B", 1, 2 * kGiB, false, true),
    adapter("C", 2, 8 * kGiB, false),
};

const std::vector<gpu::GpuAdapter> kOnlyIntegrated = {
    adapter("A", 0, 0, true),
    adapter("B", 1, 0, true, true),
};

using Src = gpu::GpuSelectionSource;

INSTANTIATE_TEST_SUITE_P(
    Rules, ResolveTest,
    ::testing::Values(
        ResolveCase{"NoAdaptersIgnoresEverything", {}, gpu::AdapterLuid{1, 1}, "7", std::nullopt, Src::Default, {}, ""},
        ResolveCase{"IntegratedPreferredGivesLargestDiscrete", kIntegratedPreferred, std::nullopt, std::nullopt, "C",
                    Src::DiscreteOverride, {}, "\"A\" is integrated; the discrete \"C\" is selected instead"},
        ResolveCase{"MemoryTieKeepsEarlierDiscrete", kTwoDiscreteTied, std::nullopt, std::nullopt, "B",
                    Src::DiscreteOverride, {}, "\"A\" is integrated; the discrete \"B\" is selected instead"},
        ResolveCase{"NoPreferenceGivesFirst", kDiscreteFirst, std::nullopt, std::nullopt, "A", Src::Default, {},
                    "default adapter \"A\""},
        ResolveCase{"DiscretePreferenceStands", kDiscretePreferred, std::nullopt, std::nullopt, "B",
                    Src::HighPerformance, {}, "high-performance preference selects \"B\""},
        ResolveCase{"OnlyIntegratedKeepsPreference", kOnlyIntegrated, std::nullopt, std::nullopt, "B",
                    Src::HighPerformance, {}, "high-performance preference selects \"B\""},
        ResolveCase{"EnvironmentBeatsSaved", kDiscreteFirst, kDiscreteFirst[0].luid, "1", "B", Src::Environment, {},
                    "HVX_GPU_ADAPTER=1 selects \"B\""},
        ResolveCase{"NegativeIndexParses", {adapter("M", -1, 0, false), adapter("N", 0, 0, false)}, std::nullopt,
                    "-1", "M", Src::Environment, {}, "HVX_GPU_ADAPTER=-1 selects \"M\""},
        ResolveCase{"TrailingLetterIsIgnored", kDiscreteFirst, kDiscreteFirst[1].luid, "1x", "B", Src::Saved,
                    {"HVX_GPU_ADAPTER=1x names no adapter; ignored"}, "the saved choice selects \"B\""},
        ResolveCase{"LeadingBlankIsIgnored", kDiscreteFirst, std::nullopt, " 1", "A", Src::Default,
                    {"HVX_GPU_ADAPTER= 1 names no adapter; ignored"}, "default adapter \"A\""},
        ResolveCase{"PlusSignIsIgnored", kDiscreteFirst, std::nullopt, "+1", "A", Src::Default,
                    {"HVX_GPU_ADAPTER=+1 names no adapter; ignored"}, "default adapter \"A\""},
        ResolveCase{"OutOfRangeIndexIsIgnored", kDiscreteFirst, std::nullopt, "4294967297", "A", Src::Default,
                    {"HVX_GPU_ADAPTER=4294967297 names no adapter; ignored"}, "default adapter \"A\""},
        ResolveCase{"UnknownIndexFallsToProperties", kIntegratedPreferred, std::nullopt, "5", "C",
                    Src::DiscreteOverride, {"HVX_GPU_ADAPTER=5 names no adapter; ignored"},
                    "\"A\" is integrated; the discrete \"C\" is selected instead"},
        ResolveCase{"PercentInEnvironmentIsPrinted", kDiscreteFirst, std::nullopt, "%s%n", "A", Src::Default,
                    {"HVX_GPU_ADAPTER=%s%n names no adapter; ignored"}, "default adapter \"A\""},
        ResolveCase{"SavedChoiceSelects", kIntegratedPreferred, kIntegratedPreferred[1].luid, std::nullopt, "B",
                    Src::Saved, {}, "the saved choice selects \"B\""},
        ResolveCase{"SavedNeedsBothParts", kIntegratedPreferred, gpu::AdapterLuid{101, 2}, std::nullopt, "C",
                    Src::DiscreteOverride, {"the saved adapter no longer exists; ignored"},
                    "\"A\" is integrated; the discrete \"C\" is selected instead"}),
    [](const ::testing::TestParamInfo<ResolveCase> &info) { return std::string(info.param.label); });

TEST(ClassifyIntegrated, PlatformAnswerWinsElseOneGiBThreshold)
{
    EXPECT_TRUE(gpu::detail::classifyIntegrated(true, 16 * kGiB));
    EXPECT_FALSE(gpu::detail::classifyIntegrated(false, 0));
    EXPECT_TRUE(gpu::detail::classifyIntegrated(std::nullopt, kGiB - 1));
    EXPECT_FALSE(gpu::detail::classifyIntegrated(std::nullopt, kGiB));
}

TEST(FormatDriverVersion, FourUnsignedPartsMostSignificantFirst)
{
    EXPECT_EQ(gpu::detail::formatDriverVersion(0x001F000D00650E5Bll), "31.13.101.3675");
    EXPECT_EQ(gpu::detail::formatDriverVersion(0), "0.0.0.0");
    EXPECT_EQ(gpu::detail::formatDriverVersion(-1), "65535.65535.65535.65535");
}

TEST(SelectionSourceText, NamesEverySourceAndDefaultsTheRest)
{
    EXPECT_EQ(gpu::toString(Src::Environment), "environment");
    EXPECT_EQ(gpu::toString(Src::Saved), "saved");
    EXPECT_EQ(gpu::toString(Src::HighPerformance), "high-performance");
    EXPECT_EQ(gpu::toString(Src::DiscreteOverride), "discrete-override");
    EXPECT_EQ(gpu::toString(Src::Default), "default");
    EXPECT_EQ(gpu::toString(static_cast<Src>(9)), "default");
}

// The process selection can be made only once, so the whole story is one test.
TEST_F(GpuLogFixture, SelectionIsMadeOnceAndLaterCallsWarn)
{
    ::setenv("HVX_GPU_ADAPTER", "3", 1);
    const auto first = gpu::selectGpuAdapter(gpu::AdapterLuid{1, 2});
    ::unsetenv("HVX_GPU_ADAPTER");

    // This platform lists no adapters: no choice, and the environment value
    // is not even looked at.
    EXPECT_FALSE(first.has_value());
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(gpu::gpuSelection().has_value());
    EXPECT_FALSE(gpu::selectedGpuAdapter().has_value());

    const auto second = gpu::selectGpuAdapter(gpu::AdapterLuid{3, 4});
    EXPECT_FALSE(second.has_value());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, logging::Level::Warning);
    EXPECT_EQ(lines[0].tag, "gpu");
    EXPECT_EQ(lines[0].text, "selectGpuAdapter called again; the first selection stands");
}

} // namespace
