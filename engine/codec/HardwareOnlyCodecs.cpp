#include "engine/codec/HardwareOnlyCodecs.h"

#include "engine/codec/HevcSps.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

#include <string>
#include <vector>

namespace codec {
namespace {

struct DiscoveryDecoders
{
    std::vector<std::string> names; // av_codec_iterate order
};

const DiscoveryDecoders &discoveryDecoders()
{
    static const DiscoveryDecoders decoders = [] {
        DiscoveryDecoders built;
        void *opaque = nullptr;
        while (const AVCodec *codec = av_codec_iterate(&opaque)) {
            if (av_codec_is_decoder(codec) && !codecNeedsHardware(codec->id))
                built.names.emplace_back(codec->name);
        }
        return built;
    }();
    return decoders;
}

} // namespace

bool codecNeedsHardware(int codecId)
{
    return codecId == AV_CODEC_ID_HEVC;
}

namespace detail {

void keepHardwareOnlyDecodersOutOfDiscovery(AVFormatContext *formatContext)
{
    if (!formatContext)
        return;
    const char *existing = formatContext->codec_whitelist;
    std::string allowed;
    for (const std::string &name : discoveryDecoders().names) {
        if (existing && av_match_list(name.c_str(), existing, ',') <= 0)
            continue;
        if (!allowed.empty())
            allowed += ',';
        allowed += name;
    }
    // Out of memory keeps the old list rather than leaving no list, which
    // would let every decoder in.
    char *copy = av_strdup(allowed.c_str());
    if (!copy)
        return;
    av_free(formatContext->codec_whitelist);
    formatContext->codec_whitelist = copy;
}

void fillHardwareOnlyStreamFormats(AVFormatContext *formatContext)
{
    if (!formatContext)
        return;
    for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
        AVCodecParameters *parameters = formatContext->streams[i]->codecpar;
        if (!parameters || !codecNeedsHardware(parameters->codec_id) || parameters->format >= 0)
            continue;
        if (!parameters->extradata || parameters->extradata_size <= 0)
            continue;
        parameters->format = hevcExtradataPixelFormat(parameters->extradata,
                                                      static_cast<std::size_t>(parameters->extradata_size));
    }
}

} // namespace detail
} // namespace codec
