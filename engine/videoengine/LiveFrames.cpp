#include "engine/videoengine/LiveFrames.h"

#include "engine/codec/Demuxer.h"
#include "engine/codec/HardwareOnlyCodecs.h"
#include "engine/codec/VideoDecoder.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstring>
#include <memory>

namespace videoengine {

namespace {

constexpr std::int64_t kDefaultPeriodNs = 16'666'667;
constexpr std::int64_t kMinJitterNs = 4'000'000;
constexpr std::uint64_t kMaxCoveringFrames = 30;

struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

} // namespace

std::int32_t liveRequiredDepth(std::int64_t leadNs, std::int64_t jitterNs, std::int64_t periodNs)
{
    const auto period = static_cast<std::uint64_t>(periodNs >= 1 ? periodNs : kDefaultPeriodNs);
    const auto span = static_cast<std::uint64_t>(std::max<std::int64_t>(leadNs, 0))
                      + static_cast<std::uint64_t>(std::max(jitterNs, kMinJitterNs));
    const std::uint64_t covering = (span + period - 1) / period;
    return static_cast<std::int32_t>(std::min(covering, kMaxCoveringFrames) + 2);
}

codec::VideoFrameRef makeBlackFrame(int width, int height)
{
    codec::VideoFrameRef ref;
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return ref;
    frame->format = AV_PIX_FMT_NV12;
    frame->width = std::max(width, 2);
    frame->height = std::max(height, 2);
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    frame->colorspace = AVCOL_SPC_BT709;
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        return ref;
    }
    for (int y = 0; y < frame->height; ++y)
        std::memset(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0], 16,
                    static_cast<std::size_t>(frame->width));
    const int chromaRows = (frame->height + 1) / 2;
    const auto chromaBytes = static_cast<std::size_t>((frame->width + 1) / 2 * 2);
    for (int y = 0; y < chromaRows; ++y)
        std::memset(frame->data[1] + static_cast<std::ptrdiff_t>(y) * frame->linesize[1], 128, chromaBytes);
    ref.frame = frame;
    return ref;
}

codec::VideoFrameRef decodeFirstFrame(const std::string &path)
{
    codec::VideoFrameRef picture;
    codec::Demuxer demuxer;
    if (!demuxer.open(path) || demuxer.videoStream().index < 0)
        return picture;
    const codec::StreamInfo &stream = demuxer.videoStream();
    const int codecId = demuxer.formatContext()->streams[stream.index]->codecpar->codec_id;
    codec::VideoDecoder decoder;
    const auto preference =
        codec::codecNeedsHardware(codecId) ? codec::HardwarePreference::Auto : codec::HardwarePreference::Software;
    if (!decoder.open(demuxer.formatContext(), stream, preference, false))
        return picture;

    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!packet)
        return picture;
    while (demuxer.readPacket(packet.get())) {
        const bool ours = packet->stream_index == stream.index;
        const bool sent = !ours || decoder.sendPacket(packet.get());
        av_packet_unref(packet.get());
        if (!sent)
            return picture;
        if (ours && decoder.receiveFrame(&picture) == codec::VideoDecoder::kFrame)
            return picture;
        picture.reset();
    }
    decoder.sendEndOfStream();
    if (decoder.receiveFrame(&picture) != codec::VideoDecoder::kFrame)
        picture.reset();
    return picture;
}

} // namespace videoengine
