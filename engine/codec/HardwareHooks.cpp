#include "engine/codec/HardwareHooks.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/dict.h>
#include <libavutil/hwcontext.h>
}

#include <algorithm>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace codec {
namespace {

constexpr const char *kRenderNodeFolder = "/dev/dri";
constexpr std::string_view kRenderNodePrefix = "renderD";

AVBufferRef *createDeviceOnPlatform()
{
    return detail::createVaapiDevice(kRenderNodeFolder);
}

std::atomic<detail::HardwareDeviceFactory> g_factory{&createDeviceOnPlatform};

// The node number of "renderD<digits>", or -1 for any other name.
long renderNodeNumber(const std::string &name)
{
    if (name.size() <= kRenderNodePrefix.size() || name.compare(0, kRenderNodePrefix.size(), kRenderNodePrefix) != 0)
        return -1;
    const char *begin = name.data() + kRenderNodePrefix.size();
    const char *end = name.data() + name.size();
    long number = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, number);
    if (ec != std::errc() || ptr != end || number < 0)
        return -1;
    return number;
}

} // namespace

int platformHardwareDeviceType()
{
    return AV_HWDEVICE_TYPE_VAAPI;
}

AVBufferRef *createPlatformHardwareDevice()
{
    const detail::HardwareDeviceFactory factory = g_factory.load(std::memory_order_acquire);
    return factory();
}

namespace detail {

void *d3d12Texture(const AVFrame *)
{
    return nullptr;
}

std::uint32_t d3d12Subresource(const AVFrame *)
{
    return 0;
}

void *d3d12Fence(const AVFrame *)
{
    return nullptr;
}

std::uint64_t d3d12FenceValue(const AVFrame *)
{
    return 0;
}

std::vector<D3D12DecodeTier> probeD3D12DecodeTiers()
{
    return {};
}

bool hardwareDecodeSizeSupported(int, bool, int, int)
{
    return true;
}

bool pathGateAccepts(const PlaybackVerdict &verdict)
{
    switch (verdict.path) {
    case PlaybackPath::ZeroCopy:
    case PlaybackPath::GpuCopy:
        return true;
    case PlaybackPath::CpuDecode:
        return verdict.reason == PlaybackReason::NoHardwareDevice;
    case PlaybackPath::CpuReadback:
        return verdict.reason == PlaybackReason::NoNativePath;
    default:
        return false;
    }
}

bool d3d11BridgeAvailable()
{
    return false;
}

bool probeBridgeShare(bool)
{
    return false;
}

std::vector<std::string> renderNodes(const std::string &folder)
{
    std::vector<std::pair<long, std::string>> found;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error)
        return {};
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        const long number = renderNodeNumber(it->path().filename().string());
        if (number >= 0)
            found.emplace_back(number, it->path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (auto &entry : found)
        paths.push_back(std::move(entry.second));
    return paths;
}

AVBufferRef *createVaapiDevice(const std::string &folder)
{
    for (const std::string &node : renderNodes(folder)) {
        // Only the render node: without this FFmpeg would also try an X11
        // display, which under a virtual display server is no GPU at all.
        AVDictionary *options = nullptr;
        av_dict_set(&options, "connection_type", "drm", 0);
        AVBufferRef *device = nullptr;
        const int result = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, node.c_str(), options, 0);
        av_dict_free(&options);
        if (result >= 0 && device)
            return device;
        av_buffer_unref(&device);
    }
    return nullptr;
}

void setHardwareDeviceFactory(HardwareDeviceFactory factory)
{
    g_factory.store(factory ? factory : &createDeviceOnPlatform, std::memory_order_release);
}

} // namespace detail
} // namespace codec
