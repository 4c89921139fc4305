#include "engine/codec/ChooseOfferedFormat.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include <type_traits>

namespace codec::detail {

static_assert(std::is_same_v<std::underlying_type_t<AVPixelFormat>, int>,
              "the offered list is passed as int");

int chooseOfferedFormat(int preferred, const int *offered)
{
    // The list is FFmpeg's and is read as what it is.
    const auto *formats = reinterpret_cast<const AVPixelFormat *>(offered);
    if (!formats || formats[0] == AV_PIX_FMT_NONE)
        return AV_PIX_FMT_NONE;
    if (preferred != AV_PIX_FMT_NONE) {
        for (const AVPixelFormat *f = formats; *f != AV_PIX_FMT_NONE; ++f) {
            if (*f == preferred)
                return preferred;
        }
    }
    for (const AVPixelFormat *f = formats; *f != AV_PIX_FMT_NONE; ++f) {
        const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(*f);
        if (descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL))
            return *f;
    }
    return formats[0];
}

} // namespace codec::detail
