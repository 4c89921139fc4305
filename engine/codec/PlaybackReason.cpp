#include "engine/codec/PlaybackReason.h"

#include <array>

namespace codec {
namespace {

struct ReasonText
{
    const char *name;
    const char *sentence;
};

// Indexed by value. The names are stored by the library: never change them.
constexpr std::array<ReasonText, 23> reasonTexts = {{
    {"None", "on the GPU"},
    {"DecodeTierOne", "D3D12 decode tier 1: decoded on D3D11VA, one GPU copy"},
    {"SoftwareRequested", "software decode was requested"},
    {"CodecNotAllowListed", "this codec is never hardware-decoded here"},
    {"NoHardwareDecoder", "this FFmpeg decoder has no hardware path"},
    {"NoHardwareDevice", "no hardware decode device"},
    {"DecodePathSoftware", "this GPU's decode path for the codec is software"},
    {"NoHardwareProfile", "no hardware decode profile for this stream"},
    {"SizeRefused", "the GPU refuses this picture size"},
    {"OddSize", "odd picture size"},
    {"HardwareSetupFailed", "hardware decoder setup failed"},
    {"NoNativePath", "no native texture path on this platform"},
    {"NoSurface", "no decoder surface"},
    {"TextureArray", "decoder surface is a texture array"},
    {"UnsupportedSurfaceFormat", "decoder surface format cannot be sampled"},
    {"PaddedAllocation", "decoder surface is padded beyond the picture"},
    {"CropOrigin", "the stream crops from the top or left"},
    {"BridgeShareRefused", "the driver refuses the D3D11-to-D3D12 share"},
    {"FormatUnsupported", "this pixel format cannot be rendered"},
    {"OpenFailed", "the file could not be opened"},
    {"NoFrame", "no picture decoded"},
    {"BudgetExceeded", "the probe ran out of time"},
    {"HardwareRequired",
     "this codec decodes in hardware only, and the hardware refused this stream"},
}};

const ReasonText *textsFor(PlaybackReason reason)
{
    const auto index = static_cast<std::int32_t>(reason);
    return index >= 0 && index < static_cast<std::int32_t>(reasonTexts.size())
               ? &reasonTexts[static_cast<std::size_t>(index)]
               : nullptr;
}

} // namespace

const char *playbackReasonName(PlaybackReason reason)
{
    const ReasonText *texts = textsFor(reason);
    return texts ? texts->name : "?";
}

namespace detail {

const char *reasonSentence(PlaybackReason reason)
{
    const ReasonText *texts = textsFor(reason);
    return texts ? texts->sentence : "?";
}

} // namespace detail
} // namespace codec
