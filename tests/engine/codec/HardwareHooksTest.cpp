#include "engine/codec/HardwareHooks.h"
#include "tests/engine/codec/support/MediaFixtures.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/buffer.h>
#include <libavutil/hwcontext.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

namespace {

void touch(const std::string &path)
{
    std::ofstream(path) << "not a device";
}

TEST(HardwareHooks, PlatformDeviceTypeIsVaapi)
{
    EXPECT_EQ(codec::platformHardwareDeviceType(), AV_HWDEVICE_TYPE_VAAPI);
    EXPECT_STREQ(av_hwdevice_get_type_name(static_cast<AVHWDeviceType>(codec::platformHardwareDeviceType())), "vaapi");
}

TEST(HardwareHooks, RenderNodesAreTheNumberedRenderEntriesInNumberOrder)
{
    fixtures::TempFolder folder;
    for (const char *name : {"renderD129", "card0", "renderD1000", "renderD128", "renderD", "renderDx", "renderD12a",
                             "by-path", "xrenderD130"})
        touch(folder.file(name));

    const std::vector<std::string> expected = {folder.file("renderD128"), folder.file("renderD129"),
                                               folder.file("renderD1000")};
    EXPECT_EQ(codec::detail::renderNodes(folder.path()), expected);
    EXPECT_TRUE(codec::detail::renderNodes(folder.file("missing")).empty());
}

TEST(HardwareHooks, NoVaapiDeviceWithoutAWorkingRenderNode)
{
    fixtures::TempFolder none;
    EXPECT_EQ(codec::detail::createVaapiDevice(none.path()), nullptr);

    fixtures::TempFolder cardOnly;
    touch(cardOnly.file("card0"));
    EXPECT_EQ(codec::detail::createVaapiDevice(cardOnly.path()), nullptr);

    // A render node FFmpeg cannot open a device on: empty, not a crash or a
    // half-made device.
    fixtures::TempFolder fake;
    touch(fake.file("renderD128"));
    touch(fake.file("renderD129"));
    EXPECT_EQ(codec::detail::createVaapiDevice(fake.path()), nullptr);
}

std::atomic<int> g_factoryCalls{0};
AVBufferRef *g_factoryResult = nullptr;

AVBufferRef *countingFactory()
{
    ++g_factoryCalls;
    return g_factoryResult;
}

class InjectedDeviceFactory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_factoryCalls = 0;
        g_factoryResult = nullptr;
        codec::detail::setHardwareDeviceFactory(&countingFactory);
    }
    void TearDown() override { codec::detail::setHardwareDeviceFactory(nullptr); }
};

TEST_F(InjectedDeviceFactory, AFactoryWithoutDeviceGivesNoDevice)
{
    EXPECT_EQ(codec::createPlatformHardwareDevice(), nullptr);
    EXPECT_EQ(g_factoryCalls, 1);
}

TEST_F(InjectedDeviceFactory, EveryCallAsksTheFactoryAndTheCallerOwnsTheResult)
{
    AVBufferRef *made = av_buffer_alloc(1);
    ASSERT_NE(made, nullptr);
    g_factoryResult = made;

    AVBufferRef *first = codec::createPlatformHardwareDevice();
    EXPECT_EQ(first, made);
    g_factoryResult = nullptr;
    EXPECT_EQ(codec::createPlatformHardwareDevice(), nullptr);
    EXPECT_EQ(g_factoryCalls, 2);
    av_buffer_unref(&first);
}

TEST_F(InjectedDeviceFactory, NullRestoresThePlatformFactory)
{
    codec::detail::setHardwareDeviceFactory(nullptr);
    AVBufferRef *device = codec::createPlatformHardwareDevice(); // the host decides whether there is one
    av_buffer_unref(&device);
    EXPECT_EQ(g_factoryCalls, 0);
}

TEST(HardwareHooks, DirectXHooksAnswerNothingAndEverySizeIsAccepted)
{
    EXPECT_EQ(codec::detail::d3d12Texture(nullptr), nullptr);
    EXPECT_EQ(codec::detail::d3d12Subresource(nullptr), 0u);
    EXPECT_EQ(codec::detail::d3d12Fence(nullptr), nullptr);
    EXPECT_EQ(codec::detail::d3d12FenceValue(nullptr), 0u);
    EXPECT_TRUE(codec::detail::probeD3D12DecodeTiers().empty());
    EXPECT_FALSE(codec::detail::d3d11BridgeAvailable());
    EXPECT_FALSE(codec::detail::probeBridgeShare(false));
    EXPECT_FALSE(codec::detail::probeBridgeShare(true));
    EXPECT_TRUE(codec::detail::hardwareDecodeSizeSupported(AV_CODEC_ID_HEVC, true, 16384, 16384));
    EXPECT_TRUE(codec::detail::hardwareDecodeSizeSupported(AV_CODEC_ID_H264, false, 1920, 1080));
}

} // namespace
