#include "engine/codec/PlaybackPath.h"
#include "engine/codec/PlaybackReason.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using codec::PlaybackPath;
using codec::PlaybackReason;

// The names are the stored form of a verdict: every one is pinned here.
TEST(PlaybackNames, PathNamesAreStableAndOutOfRangeIsAQuestionMark)
{
    const char *expected[] = {"ZeroCopy", "GpuCopy", "CpuReadback", "CpuDecode", "CpuConvert", "Still", "Unknown"};
    for (std::int32_t value = 0; value < 7; ++value)
        EXPECT_STREQ(codec::playbackPathName(static_cast<PlaybackPath>(value)), expected[value]) << value;
    for (std::int32_t value : {7, -1, 1000})
        EXPECT_STREQ(codec::playbackPathName(static_cast<PlaybackPath>(value)), "?") << value;
}

TEST(PlaybackNames, ReasonNamesAndSentencesAreStableAndOutOfRangeIsAQuestionMark)
{
    struct Row
    {
        PlaybackReason reason;
        const char *name;
        const char *sentence;
    };
    const Row rows[] = {
        {PlaybackReason::None, "None", "on the GPU"},
        {PlaybackReason::DecodeTierOne, "DecodeTierOne", "D3D12 decode tier 1: decoded on D3D11VA, one GPU copy"},
        {PlaybackReason::SoftwareRequested, "SoftwareRequested", "software decode was requested"},
        {PlaybackReason::CodecNotAllowListed, "CodecNotAllowListed", "this codec is never hardware-decoded here"},
        {PlaybackReason::NoHardwareDecoder, "NoHardwareDecoder", "this FFmpeg decoder has no hardware path"},
        {PlaybackReason::NoHardwareDevice, "NoHardwareDevice", "no hardware decode device"},
        {PlaybackReason::DecodePathSoftware, "DecodePathSoftware", "this GPU's decode path for the codec is software"},
        {PlaybackReason::NoHardwareProfile, "NoHardwareProfile", "no hardware decode profile for this stream"},
        {PlaybackReason::SizeRefused, "SizeRefused", "the GPU refuses this picture size"},
        {PlaybackReason::OddSize, "OddSize", "odd picture size"},
        {PlaybackReason::HardwareSetupFailed, "HardwareSetupFailed", "hardware decoder setup failed"},
        {PlaybackReason::NoNativePath, "NoNativePath", "no native texture path on this platform"},
        {PlaybackReason::NoSurface, "NoSurface", "no decoder surface"},
        {PlaybackReason::TextureArray, "TextureArray", "decoder surface is a texture array"},
        {PlaybackReason::UnsupportedSurfaceFormat, "UnsupportedSurfaceFormat", "decoder surface format cannot be sampled"},
        {PlaybackReason::PaddedAllocation, "PaddedAllocation", "decoder surface is padded beyond the picture"},
        {PlaybackReason::CropOrigin, "CropOrigin", "the stream crops from the top or left"},
        {PlaybackReason::BridgeShareRefused, "BridgeShareRefused", "the driver refuses the D3D11-to-D3D12 share"},
        {PlaybackReason::FormatUnsupported, "FormatUnsupported", "this pixel format cannot be rendered"},
        {PlaybackReason::OpenFailed, "OpenFailed", "the file could not be opened"},
        {PlaybackReason::NoFrame, "NoFrame", "no picture decoded"},
        {PlaybackReason::BudgetExceeded, "BudgetExceeded", "the probe ran out of time"},
        {PlaybackReason::HardwareRequired, "HardwareRequired",
         "this codec decodes in hardware only, and the hardware refused this stream"},
    };
    std::int32_t value = 0;
    for (const Row &row : rows) {
        EXPECT_EQ(static_cast<std::int32_t>(row.reason), value++) << row.name;
        EXPECT_STREQ(codec::playbackReasonName(row.reason), row.name);
        EXPECT_STREQ(codec::detail::reasonSentence(row.reason), row.sentence) << row.name;
    }
    EXPECT_EQ(value, 23);
    for (std::int32_t outside : {23, -1, 1 << 30}) {
        EXPECT_STREQ(codec::playbackReasonName(static_cast<PlaybackReason>(outside)), "?") << outside;
        EXPECT_STREQ(codec::detail::reasonSentence(static_cast<PlaybackReason>(outside)), "?") << outside;
    }
}

} // namespace
