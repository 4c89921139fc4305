#include "engine/codec/OptimizeCanHelp.h"

#include "engine/codec/HardwareHooks.h"
#include "engine/codec/ReferenceSource.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixdesc.h>
}

namespace codec {
namespace {

bool onCpuPath(PlaybackPath path)
{
    return path == PlaybackPath::CpuReadback || path == PlaybackPath::CpuDecode || path == PlaybackPath::CpuConvert;
}

// A reason an H.264 copy takes away. A software decode path for H.264 itself
// stays: the copy would be H.264 again.
bool reasonCopyRemoves(const PlaybackVerdict &verdict)
{
    switch (verdict.reason) {
    case PlaybackReason::CodecNotAllowListed:
    case PlaybackReason::NoHardwareDecoder:
    case PlaybackReason::NoHardwareProfile:
        return true;
    case PlaybackReason::DecodePathSoftware:
        return verdict.codec != "h264";
    default:
        return false;
    }
}

} // namespace

bool optimizeCanHelp(const PlaybackVerdict &verdict)
{
    if (!onCpuPath(verdict.path) || !reasonCopyRemoves(verdict))
        return false;
    if (verdict.width < 16 || verdict.height < 16 || verdict.width % 2 != 0 || verdict.height % 2 != 0)
        return false;
    const AVPixelFormat format = av_get_pix_fmt(verdict.pixelFormat.c_str());
    if (format == AV_PIX_FMT_NONE || !detail::referenceRefusal(format).empty())
        return false;
    return detail::hardwareDecodeSizeSupported(AV_CODEC_ID_H264, false, verdict.width, verdict.height);
}

} // namespace codec
