#include "engine/codec/ClassifyFrame.h"

#include "engine/codec/PlaybackVerdict.h"
#include "engine/codec/SoftwareUpload.h"
#include "engine/codec/SurfaceDescription.h"
#include "engine/codec/VideoDecoder.h"
#include "engine/codec/VideoFrameRef.h"
#include "engine/gpu/GpuSelection.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

#include <optional>

namespace codec {
namespace {

// A format FFmpeg does not know is stored as an empty name.
std::string pixelFormatName(int format)
{
    const char *name = format >= 0 ? av_get_pix_fmt_name(static_cast<AVPixelFormat>(format)) : nullptr;
    return name ? std::string(name) : std::string();
}

std::string selectedAdapterName()
{
    const std::optional<gpu::GpuAdapter> adapter = gpu::selectedGpuAdapter();
    return adapter ? adapter->name : std::string();
}

void classifyHardwareFrame(const VideoFrameRef &frame, const VideoDecoder &decoder,
                           PlaybackVerdict &verdict)
{
    const auto *frames = reinterpret_cast<const AVHWFramesContext *>(frame.frame->hw_frames_ctx->data);
    verdict.pixelFormat = pixelFormatName(frames->sw_format);
    const SurfaceDescription surface = describeSurface(frame);
    if (!surface.sampleable) {
        verdict.path = PlaybackPath::CpuReadback;
        verdict.reason = surface.reason;
    } else if (decoder.hardwareAcceleratorName() == "d3d11va") {
        verdict.path = PlaybackPath::GpuCopy;
        verdict.reason = PlaybackReason::DecodeTierOne;
    } else {
        verdict.path = PlaybackPath::ZeroCopy;
        verdict.reason = PlaybackReason::None;
    }
}

void classifySoftwareFrame(const AVFrame *frame, const VideoDecoder &decoder,
                           PlaybackVerdict &verdict)
{
    verdict.pixelFormat = pixelFormatName(frame->format);
    if (decoder.hardwareState() == VideoDecoder::kStateHardwareFrames) {
        // Frames arrive as hardware surfaces; this one was copied back.
        verdict.path = PlaybackPath::CpuReadback;
        verdict.reason = decoder.readbackReason();
        return;
    }
    verdict.reason = decoder.softwareReason();
    switch (softwareUploadFor(frame->format)) {
    case 0:
    case 1:
        verdict.path = PlaybackPath::CpuDecode;
        break;
    case 2:
        verdict.path = PlaybackPath::CpuConvert;
        break;
    default:
        verdict.reason = PlaybackReason::FormatUnsupported;
        verdict.detail = "this pixel format cannot be rendered";
        break;
    }
}

} // namespace

PlaybackVerdict classifyFrame(const VideoFrameRef &frame, const VideoDecoder &decoder)
{
    PlaybackVerdict verdict;
    verdict.codec = avcodec_get_name(static_cast<AVCodecID>(decoder.codecId()));
    verdict.profile = decoder.profileName();
    if (frame.frame) {
        verdict.width = frame.frame->width;
        verdict.height = frame.frame->height;
    }
    verdict.adapter = selectedAdapterName();

    // buf[0], not data[0]: a hardware frame has no plane pointers.
    if (!frame.frame || !frame.frame->buf[0]) {
        verdict.reason = PlaybackReason::NoFrame;
        verdict.detail = "no picture decoded";
        return verdict;
    }
    if (frame.frame->hw_frames_ctx)
        classifyHardwareFrame(frame, decoder, verdict);
    else
        classifySoftwareFrame(frame.frame, decoder, verdict);

    if (verdict.detail.empty())
        verdict.detail = detail::reasonSentence(verdict.reason);
    if (verdict.path == PlaybackPath::CpuConvert)
        verdict.detail += "; " + verdict.pixelFormat + " converted to NV12 on the CPU";
    return verdict;
}

} // namespace codec
