#include "engine/codec/StillImage.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>

namespace codec {

namespace {

bool endsWith(const char *text, const char *suffix)
{
    const std::size_t textLength = std::strlen(text);
    const std::size_t suffixLength = std::strlen(suffix);
    return textLength >= suffixLength && std::strcmp(text + textLength - suffixLength, suffix) == 0;
}

} // namespace

bool isStillImageCodec(int codecId)
{
    switch (codecId) {
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_PNG:
    case AV_CODEC_ID_BMP:
    case AV_CODEC_ID_TIFF:
    case AV_CODEC_ID_WEBP:
        return true;
    default:
        return false;
    }
}

bool isStillImage(const AVFormatContext *context, int streamIndex)
{
    if (!context || streamIndex < 0 || static_cast<unsigned>(streamIndex) >= context->nb_streams)
        return false;
    const AVStream *stream = context->streams[streamIndex];
    if (!stream || !stream->codecpar || !isStillImageCodec(stream->codecpar->codec_id))
        return false;
    const char *formatName = context->iformat && context->iformat->name ? context->iformat->name : "";
    // A Motion-JPEG movie shares the codec; only the single-picture readers
    // or a one-frame stream make a still.
    return std::strcmp(formatName, "image2") == 0 || endsWith(formatName, "_pipe")
           || stream->nb_frames == 1;
}

} // namespace codec
