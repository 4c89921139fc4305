#pragma once

#include "engine/codec/PlaybackVerdict.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVBufferRef;
struct AVFrame;

// Everything about hardware decoding that differs by platform. The rest of
// the codec layer asks these hooks and never tests the platform itself.
// Linux: VAAPI on a DRM render node; there is no Direct3D here, so the
// Direct3D hooks answer that there is nothing (no tiers, no bridge).
// All hooks are reentrant and may be called from any thread.
namespace codec {

// FFmpeg's hardware device type of this platform, as an AVHWDeviceType value
// (an int here so that callers need no FFmpeg header): VAAPI.
int platformHardwareDeviceType();

// A new hardware device context, owned by the caller and released with
// av_buffer_unref, or null when the platform has no usable device. No cache:
// every decoder owns the device it asked for.
AVBufferRef *createPlatformHardwareDevice();

namespace detail {

// The decode tier the GPU reports for one codec and bit depth.
struct D3D12DecodeTier
{
    std::int32_t codecId = 0; // FFmpeg codec id
    bool tenBit = false;
    std::int32_t tier = 0;
};

// The Direct3D 12 texture, subresource, fence and fence value of a decoded
// frame: none here.
void *d3d12Texture(const AVFrame *frame);
std::uint32_t d3d12Subresource(const AVFrame *frame);
void *d3d12Fence(const AVFrame *frame);
std::uint64_t d3d12FenceValue(const AVFrame *frame);

std::vector<D3D12DecodeTier> probeD3D12DecodeTiers();

// Whether the GPU decodes pictures of this size. Without a size probe the
// hardware decoder's own checks decide, so every size is accepted.
bool hardwareDecodeSizeSupported(int codecId, bool tenBit, int width, int height);

bool d3d11BridgeAvailable();

// Whether an optimized copy with this verdict plays on the path Optimize is
// for. ZeroCopy and GpuCopy everywhere; here hardware frames are always read
// back and a machine without a device decodes H.264 in software, so the
// path a clean 8-bit 4:2:0 H.264 copy has on this platform counts too:
// CpuDecode for want of a device, CpuReadback for want of a native path.
bool pathGateAccepts(const PlaybackVerdict &verdict);

// Whether the driver shares bridged surfaces of that bit depth.
bool probeBridgeShare(bool tenBit);

// The DRM render nodes in `folder` ("renderD" and a number), full paths in
// ascending number order.
std::vector<std::string> renderNodes(const std::string &folder);

// A VAAPI device on the first render node in `folder` that accepts one, or
// null when there is no render node or none of them gives a device.
AVBufferRef *createVaapiDevice(const std::string &folder);

// How createPlatformHardwareDevice makes a device. Tests install their own
// (for instance one that returns no device); null restores the platform's.
using HardwareDeviceFactory = AVBufferRef *(*)();
void setHardwareDeviceFactory(HardwareDeviceFactory factory);

} // namespace detail
} // namespace codec
