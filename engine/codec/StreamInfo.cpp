#include "engine/codec/StreamInfo.h"

extern "C" {
#include <libavutil/error.h>
}

namespace codec {

std::string errString(int code)
{
    char text[64] = {};
    // An unknown code still gets FFmpeg's generic text in the buffer.
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace codec
