#include "modules/video/runtime/UploadVideoFrame.h"

#include "engine/codec/FrameColorInfo.h"
#include "engine/codec/SoftwareUpload.h"
#include "engine/codec/SwsFallback.h"
#include "engine/codec/TransferHardwareFrame.h"
#include "engine/codec/VideoFrameRef.h"
#include "engine/videoengine/FrameRefs.h"
#include "engine/videoengine/VideoColorInfo.h"
#include "modules/video/runtime/HardwareFrameTextures.h"
#include "modules/video/runtime/PlanePacking.h"
#include "modules/video/runtime/RenderLogging.h"
#include "modules/video/runtime/YuvVideoMaterial.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <atomic>
#include <memory>

namespace video {
namespace {

std::atomic<bool> g_warnedHardware{false};
std::atomic<bool> g_warnedTooSmall{false};
std::atomic<bool> g_warnedFormat{false};
std::atomic<detail::HardwareTransfer> g_transfer{&codec::transferHardwareFrame};

using Sample = YuvVideoMaterial::SampleFormat;
using Chroma = YuvVideoMaterial::ChromaHeight;

struct Planes
{
    QByteArray luma;
    QByteArray chroma;
    Sample sample = YuvVideoMaterial::Samples8;
    Chroma chromaHeight = YuvVideoMaterial::ChromaHalf;
    std::shared_ptr<const void> keepAlive;
    bool converted = false;
    bool rgbSource = false;
    bool zeroCopy = false;
};

QByteArray rawBytes(const std::uint8_t *data, qsizetype size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), size);
}

// NV12 and NV16: tight even frames are handed to the GPU from the decoder's
// own buffers, kept alive by a second reference to the frame.
void semiPlanar(const codec::VideoFrameRef &ref, int w, int h, Planes *planes)
{
    const AVFrame *f = ref.frame;
    const bool nv16 = f->format == AV_PIX_FMT_NV16;
    const int chromaRows = nv16 ? h : f->height / 2;
    planes->chromaHeight = nv16 ? YuvVideoMaterial::ChromaFull : YuvVideoMaterial::ChromaHalf;
    const bool tight = (f->width & 1) == 0 && (f->height & 1) == 0 && f->linesize[0] == f->width
                       && f->linesize[1] == f->width;
    if (tight) {
        planes->keepAlive = std::make_shared<const codec::VideoFrameRef>(videoengine::sharePicture(ref));
        planes->luma = rawBytes(f->data[0], qsizetype(w) * h);
        planes->chroma = rawBytes(f->data[1], qsizetype(w) * chromaRows);
        planes->zeroCopy = true;
        return;
    }
    planes->luma = detail::packPlane(f->data[0], f->linesize[0], w, h);
    planes->chroma = detail::packPlane(f->data[1], f->linesize[1], w, chromaRows);
}

// False only for a format that cannot be shown or a failed conversion.
bool packSoftware(const codec::VideoFrameRef &ref, YuvVideoMaterial *material, int w, int h, Planes *planes)
{
    const AVFrame *f = ref.frame;
    switch (f->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        planes->luma = detail::packPlane(f->data[0], f->linesize[0], w, h);
        planes->chroma = detail::interleaveChroma(f->data[1], f->linesize[1], f->data[2], f->linesize[2],
                                                  f->width / 2, f->height / 2);
        return true;
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_NV16:
        semiPlanar(ref, w, h, planes);
        return true;
    default:
        break;
    }
    switch (codec::softwareUploadFor(f->format)) {
    case 1: {
        const int shift = 16 - codec::planar420SampleDepth(f->format);
        planes->luma = detail::packPlane16(f->data[0], f->linesize[0], w, h, shift);
        planes->chroma = detail::interleaveChroma16(f->data[1], f->linesize[1], f->data[2], f->linesize[2],
                                                    f->width / 2, f->height / 2, shift);
        planes->sample = YuvVideoMaterial::Samples16;
        return true;
    }
    case 2: {
        std::vector<std::uint8_t> luma;
        std::vector<std::uint8_t> chroma;
        if (!material->swsFallback().toNv12(f, luma, chroma))
            return false;
        planes->luma = QByteArray(reinterpret_cast<const char *>(luma.data()), qsizetype(luma.size()));
        planes->chroma = QByteArray(reinterpret_cast<const char *>(chroma.data()), qsizetype(chroma.size()));
        planes->converted = true;
        const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
        planes->rgbSource = desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
        return true;
    }
    default: {
        if (detail::firstTime(g_warnedFormat)) {
            const char *name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(f->format));
            qCWarning(lcAvRender, "uploadVideoFrame: cannot render pixel format %s (%d) — frames skipped",
                      name ? name : "<unknown>", f->format);
        }
        return false;
    }
    }
}

bool uploadHardware(const codec::VideoFrameRef &frame, YuvVideoMaterial *material)
{
    const AVFrame *f = frame.frame;
    const HardwareSurface surface = HardwareFrameTextures::describe(frame);
    if (surface.ok) {
        videoengine::VideoColorInfo info = videoengine::colorInfoFromFrame(codec::frameColorInfo(f), f->height);
        info.fullRange = surface.fullRange;
        material->setNativeFrame(videoengine::sharePicture(frame), QSize(f->width, f->height), toTransform(info),
                                 surface.sampleFormat == 1 ? YuvVideoMaterial::Samples16
                                                           : YuvVideoMaterial::Samples8);
        material->lastUploadPath = UploadPath::Native;
        return true;
    }
    codec::VideoFrameRef copy;
    if (g_transfer.load(std::memory_order_relaxed)(frame, copy) && videoengine::holdsPicture(copy)) {
        // Counted only once the copy is on screen: a copy that cannot be
        // uploaded is a failed frame, not a read-back one.
        if (!uploadVideoFrame(copy, material))
            return false;
        ++material->readbackCount;
        material->lastUploadPath = UploadPath::Readback;
        return true;
    }
    if (detail::firstTime(g_warnedHardware))
        qCWarning(lcAvRender,
                  "uploadVideoFrame: a hardware surface could neither be sampled nor read back — frames skipped");
    return false;
}

} // namespace

detail::HardwareTransfer detail::setHardwareTransfer(HardwareTransfer transfer)
{
    return g_transfer.exchange(transfer ? transfer : &codec::transferHardwareFrame);
}

bool uploadVideoFrame(const codec::VideoFrameRef &frame, YuvVideoMaterial *material)
{
    const AVFrame *f = frame.frame;
    if (!material || !f || !f->buf[0])
        return false;
    if (f->hw_frames_ctx)
        return uploadHardware(frame, material);

    if (material->showsSoftwareFrame(frame)) {
        ++material->repeatCount;
        material->ageHardwareGenerations();
        return true;
    }

    const int w = f->width & ~1;
    const int h = f->height & ~1;
    if (w < 2 || h < 2) {
        if (detail::firstTime(g_warnedTooSmall))
            qCWarning(lcAvRender,
                      "uploadVideoFrame: %dx%d is too small to render even after cropping to even — frames skipped",
                      f->width, f->height);
        return false;
    }

    Planes planes;
    if (!packSoftware(frame, material, w, h, &planes) || planes.luma.isEmpty() || planes.chroma.isEmpty())
        return false;

    videoengine::VideoColorInfo info = videoengine::colorInfoFromFrame(codec::frameColorInfo(f), h);
    if (planes.converted) {
        // swscale keeps a full-range source full and makes everything else
        // limited; RGB comes out with BT.601 coefficients.
        info.fullRange = f->color_range == AVCOL_RANGE_JPEG;
        if (planes.rgbSource)
            info.matrix = videoengine::VideoColorInfo::Matrix::Bt601;
    }
    if (planes.zeroCopy)
        ++material->zeroCopyCount;
    material->lastUploadPath = planes.converted ? UploadPath::Converted : UploadPath::Direct;
    material->setFrame(std::move(planes.luma), std::move(planes.chroma), QSize(w, h), toTransform(info),
                       planes.sample, planes.chromaHeight, std::move(planes.keepAlive));
    material->rememberSoftwareFrame(videoengine::sharePicture(frame));
    return true;
}

} // namespace video
