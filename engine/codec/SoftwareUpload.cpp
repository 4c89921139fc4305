#include "engine/codec/SoftwareUpload.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace codec {

namespace {

constexpr unsigned kInspectedFlags = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL
                                     | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL
                                     | AV_PIX_FMT_FLAG_PLANAR | AV_PIX_FMT_FLAG_RGB
                                     | AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_FLOAT;

// Two bytes per sample, at the bottom of the word: what the renderer's
// repacking shift assumes.
bool isPlainWord(const AVComponentDescriptor &component)
{
    return component.step == 2 && component.offset == 0 && component.shift == 0;
}

} // namespace

int planar420SampleDepth(int pixelFormat)
{
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
    if (!descriptor)
        return 0;
    if ((descriptor->flags & kInspectedFlags) != AV_PIX_FMT_FLAG_PLANAR)
        return 0;
    if (descriptor->nb_components != 3 || descriptor->log2_chroma_w != 1 || descriptor->log2_chroma_h != 1)
        return 0;
    const AVComponentDescriptor &luma = descriptor->comp[0];
    if (luma.depth < 9 || luma.depth > 16 || !isPlainWord(luma))
        return 0;
    for (int index = 1; index < 3; ++index) {
        const AVComponentDescriptor &chroma = descriptor->comp[index];
        if (chroma.depth != luma.depth || !isPlainWord(chroma))
            return 0;
    }
    return luma.depth;
}

int softwareUploadFor(int pixelFormat)
{
    switch (pixelFormat) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_NV16:
        return 0;
    default:
        break;
    }
    if (planar420SampleDepth(pixelFormat) != 0)
        return 1;
    if (pixelFormat != AV_PIX_FMT_NONE && pixelFormat >= 0
        && sws_isSupportedInput(static_cast<AVPixelFormat>(pixelFormat)) > 0)
        return 2;
    return 3;
}

} // namespace codec
