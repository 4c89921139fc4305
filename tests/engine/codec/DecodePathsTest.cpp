#include "engine/codec/DecodePathRegistry.h"
#include "engine/codec/DecodePaths.h"

#include "LogCapture.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using codec::DecodePath;
using codec::detail::D3D12DecodeTier;
using codec::detail::DecodePathProbes;
using codec::detail::DecodePathRegistry;

TEST(DecodePaths, ThisPlatformRecordsNothing)
{
    const codec::HardwareDecodeReport report = codec::hardwareDecodeReport();
    EXPECT_TRUE(report.entries.empty());
    EXPECT_EQ(report.adapter, ""); // no adapter was selected in this process

    for (const int codecId : {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_VP9, AV_CODEC_ID_AV1}) {
        for (const bool tenBit : {false, true})
            EXPECT_FALSE(codec::decodePathFor(codecId, tenBit).has_value()) << codecId << " " << tenBit;
    }
}

class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const char *value)
        : m_name(name)
    {
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment() { ::unsetenv(m_name); }

private:
    const char *m_name;
};

TEST(DecodePaths, ForcingTheBridgeOnThisPlatformStillRecordsNothing)
{
    ScopedEnvironment force("HVX_DECODE_FORCE_D3D11", "1");
    DecodePathRegistry registry(DecodePathRegistry::platformProbes());
    const codec::HardwareDecodeReport report = registry.report();
    EXPECT_TRUE(report.entries.empty());
    EXPECT_FALSE(registry.pathFor(AV_CODEC_ID_H264, false).has_value());
}

TEST(DecodePaths, PathNames)
{
    EXPECT_STREQ(codec::decodePathName(DecodePath::Native), "native");
    EXPECT_STREQ(codec::decodePathName(DecodePath::D3d11va), "d3d11va");
    EXPECT_STREQ(codec::decodePathName(DecodePath::Software), "software");
    EXPECT_STREQ(codec::decodePathName(static_cast<DecodePath>(3)), "?");
    EXPECT_STREQ(codec::decodePathName(static_cast<DecodePath>(-1)), "?");
}

TEST(DecodePaths, PathForTier)
{
    struct Case
    {
        int tier;
        bool bridge;
        DecodePath expected;
    };
    const Case cases[] = {
        {3, false, DecodePath::Native},   {2, false, DecodePath::Native},   {2, true, DecodePath::Native},
        {1, true, DecodePath::D3d11va},   {1, false, DecodePath::Software}, {0, true, DecodePath::Software},
        {-1, true, DecodePath::Software},
    };
    for (const Case &c : cases)
        EXPECT_EQ(codec::detail::pathForTier(c.tier, c.bridge), c.expected) << c.tier << " " << c.bridge;
}

// A platform with decode tiers, for the shared probe logic: the bridge is
// there, 8-bit surfaces are shared and ten-bit ones refused.
std::atomic<int> g_tierProbes{0};
std::atomic<int> g_shareProbes{0};

std::vector<D3D12DecodeTier> fakeTiers()
{
    ++g_tierProbes;
    return {
        {AV_CODEC_ID_HEVC, true, 1},
        {AV_CODEC_ID_HEVC, false, 1},
        {AV_CODEC_ID_H264, false, 2},
        {AV_CODEC_ID_VP9, false, 0},
    };
}

bool fakeBridgeAvailable()
{
    return true;
}

bool fakeShare(bool tenBit)
{
    ++g_shareProbes;
    return !tenBit;
}

std::string fakeAdapter()
{
    return "Test GPU";
}

DecodePathProbes fakeProbes()
{
    DecodePathProbes probes;
    probes.decodeTiers = &fakeTiers;
    probes.bridgeAvailable = &fakeBridgeAvailable;
    probes.bridgeShare = &fakeShare;
    probes.adapterName = &fakeAdapter;
    return probes;
}

class TieredPlatform : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::unsetenv("HVX_DECODE_FORCE_D3D11");
        g_tierProbes = 0;
        g_shareProbes = 0;
    }
};

TEST_F(TieredPlatform, ProbeRecordsEveryTierInReportOrder)
{
    DecodePathRegistry registry(fakeProbes());
    const codec::HardwareDecodeReport report = registry.report();

    EXPECT_EQ(report.adapter, "Test GPU");
    struct Expected
    {
        int codecId;
        bool tenBit;
        int tier;
        DecodePath path;
    };
    const Expected expected[] = {
        {AV_CODEC_ID_H264, false, 2, DecodePath::Native},
        {AV_CODEC_ID_VP9, false, 0, DecodePath::Software},
        {AV_CODEC_ID_HEVC, false, 1, DecodePath::D3d11va},
        {AV_CODEC_ID_HEVC, true, 1, DecodePath::Software}, // share refused
    };
    ASSERT_EQ(report.entries.size(), std::size(expected));
    for (std::size_t i = 0; i < report.entries.size(); ++i) {
        const codec::DecodePathEntry &entry = report.entries[i];
        EXPECT_EQ(entry.codecId, expected[i].codecId) << i;
        EXPECT_EQ(entry.tenBit, expected[i].tenBit) << i;
        EXPECT_EQ(entry.tier, expected[i].tier) << i;
        EXPECT_EQ(entry.path, expected[i].path) << i;
    }
    EXPECT_FALSE(registry.shareRefused(false));
    EXPECT_TRUE(registry.shareRefused(true));
    EXPECT_FALSE(registry.pathFor(AV_CODEC_ID_AV1, false).has_value());
}

TEST_F(TieredPlatform, ForcedBridgeTurnsEveryPositiveTierIntoTierOne)
{
    ScopedEnvironment force("HVX_DECODE_FORCE_D3D11", "1");
    DecodePathRegistry registry(fakeProbes());
    const codec::HardwareDecodeReport report = registry.report();

    ASSERT_EQ(report.entries.size(), 4u);
    EXPECT_EQ(report.entries[0].tier, 1); // h264, was tier 2
    EXPECT_EQ(report.entries[0].path, DecodePath::D3d11va);
    EXPECT_EQ(report.entries[1].tier, 0); // vp9 keeps a tier of 0
    EXPECT_EQ(report.entries[1].path, DecodePath::Software);
    EXPECT_EQ(report.entries[3].path, DecodePath::Software); // hevc ten-bit: share refused
}

TEST_F(TieredPlatform, ConcurrentFirstCallersShareOneProbe)
{
    DecodePathRegistry registry(fakeProbes());
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&registry] { registry.ensureProbed(); });
    for (std::thread &thread : threads)
        thread.join();
    registry.ensureProbed();

    EXPECT_EQ(g_tierProbes, 1);
    EXPECT_EQ(g_shareProbes, 2); // once per bit depth
    EXPECT_EQ(registry.pathFor(AV_CODEC_ID_H264, false), DecodePath::Native);
}

TEST_F(TieredPlatform, DemotionMovesOnlyBridgedRecordsOfTheAskedDepth)
{
    DecodePathRegistry registry(fakeProbes());
    registry.ensureProbed();
    registry.record(AV_CODEC_ID_AV1, true, 1, DecodePath::D3d11va);

    registry.demoteBridgedToSoftware(true);
    EXPECT_EQ(registry.pathFor(AV_CODEC_ID_AV1, true), DecodePath::Software);
    EXPECT_EQ(registry.pathFor(AV_CODEC_ID_HEVC, false), DecodePath::D3d11va);

    registry.demoteBridgedToSoftware(std::nullopt);
    EXPECT_EQ(registry.pathFor(AV_CODEC_ID_HEVC, false), DecodePath::Software);
    EXPECT_EQ(registry.pathFor(AV_CODEC_ID_H264, false), DecodePath::Native);
}

TEST_F(TieredPlatform, DecodePathIsLoggedOncePerKind)
{
    DecodePathRegistry registry(fakeProbes());
    registry.ensureProbed();
    LogCapture capture;

    registry.logDecodePath(AV_CODEC_ID_HEVC, true, DecodePath::Software, false, "");
    registry.logDecodePath(AV_CODEC_ID_HEVC, true, DecodePath::Native, false, "again");
    registry.logDecodePath(AV_CODEC_ID_H264, false, DecodePath::Native, false, "");
    registry.logDecodePath(AV_CODEC_ID_VP9, false, DecodePath::Software, true, "");
    registry.logDecodePath(AV_CODEC_ID_AV1, false, DecodePath::Software, false, "no hardware device");
    registry.logDecodePath(AV_CODEC_ID_AV1, true, DecodePath::Native, false, "");

    const std::vector<LogCapture::Line> lines = capture.lines();
    const char *expected[] = {
        "decode: hevc 10-bit -> software (D3D12 decode tier 1 on Test GPU; P010 share refused)",
        "decode: h264 -> native (D3D12 decode tier 2 on Test GPU)",
        "decode: vp9 -> software (hardware setup failed)",
        "decode: av1 -> software (no hardware device)",
        "decode: av1 10-bit -> native (D3D12 decode tier -1 on Test GPU)",
    };
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, expected[i]);
        EXPECT_EQ(lines[i].tag, "codec");
        EXPECT_EQ(lines[i].level, logging::Level::Info);
    }
    EXPECT_FALSE(registry.firstOpenOnPath(AV_CODEC_ID_H264, false));
    EXPECT_TRUE(registry.firstOpenOnPath(AV_CODEC_ID_H264, true));
}

} // namespace
