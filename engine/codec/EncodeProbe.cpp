#include "engine/codec/EncodeProbe.h"

#include "engine/codec/EncoderUpload.h"
#include "engine/codec/H264Encoders.h"
#include "engine/codec/StreamInfo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace codec::detail {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

// One per process, made on first use.
struct EncodeProbeCache
{
    std::mutex lock;                           // held for the whole probe
    std::map<std::string, std::string> results; // rung -> empty for a pass, else the failure text
};

EncodeProbeCache &probeCache()
{
    static EncodeProbeCache cache;
    return cache;
}

bool probedEncoder(const std::string &ffmpegEncoder)
{
    return ffmpegEncoder == "h264_vaapi";
}

// Outcome of one probe: the failure text (empty for a pass) and whether the
// encoder got as far as opening, which makes the outcome worth keeping.
struct ProbeOutcome
{
    std::string failure;
    bool opened = false;
};

// Receives until the encoder wants input or ends. Sets `gotPacket` for any
// packet; the last receive result is returned.
int receiveAll(AVCodecContext *context, AVPacket *packet, bool *gotPacket)
{
    for (;;) {
        const int result = avcodec_receive_packet(context, packet);
        if (result < 0)
            return result;
        *gotPacket = true;
        av_packet_unref(packet);
    }
}

ProbeOutcome encodeOneBlackPicture(AVCodecContext *context, EncoderUpload &upload)
{
    ProbeOutcome outcome;
    outcome.opened = true;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    if (frame && packet) {
        frame->format = AV_PIX_FMT_NV12;
        frame->width = kWidth;
        frame->height = kHeight;
    }
    if (!frame || !packet || av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        av_packet_free(&packet);
        outcome.failure = "opens but cannot encode: av_frame_get_buffer failed";
        return outcome;
    }
    for (int row = 0; row < kHeight; ++row)
        std::memset(frame->data[0] + row * frame->linesize[0], 16, kWidth);
    for (int row = 0; row < kHeight / 2; ++row)
        std::memset(frame->data[1] + row * frame->linesize[1], 128, kWidth);
    frame->pts = 0;
    frame->pict_type = AV_PICTURE_TYPE_I;

    bool gotPacket = false;
    std::string uploadError;
    const AVFrame *toSend = upload.frameFor(frame, &uploadError);
    const int sent = toSend ? avcodec_send_frame(context, toSend) : 0;
    if (!toSend) {
        outcome.failure = "opens but cannot encode: " + uploadError;
    } else if (sent < 0) {
        outcome.failure = "opens but cannot encode: avcodec_send_frame: " + errString(sent);
    } else {
        const int received = receiveAll(context, packet, &gotPacket);
        if (received != AVERROR(EAGAIN) && received != AVERROR_EOF) {
            outcome.failure = "opens but cannot encode: avcodec_receive_packet: " + errString(received);
        } else if (!gotPacket) {
            int last = avcodec_send_frame(context, nullptr);
            if (last >= 0) {
                last = avcodec_receive_packet(context, packet);
                if (last >= 0) {
                    gotPacket = true;
                    av_packet_unref(packet);
                }
            }
            if (!gotPacket)
                outcome.failure = std::string("opens but cannot encode: ")
                                  + (last == AVERROR_EOF ? std::string("no packet") : "flush: " + errString(last));
        } else {
            avcodec_send_frame(context, nullptr);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return outcome;
}

ProbeOutcome probe(const std::string &rung)
{
    ProbeOutcome outcome;
    const std::string encoderName = ffmpegEncoderName(rung);
    const AVCodec *encoder = avcodec_find_encoder_by_name(encoderName.c_str());
    if (!encoder) {
        outcome.failure = "this FFmpeg build has no " + encoderName;
        return outcome;
    }
    AVCodecContext *context = avcodec_alloc_context3(encoder);
    if (!context) {
        outcome.failure = "avcodec_alloc_context3 failed";
        return outcome;
    }
    context->width = kWidth;
    context->height = kHeight;
    context->pix_fmt = AV_PIX_FMT_NV12;
    context->time_base = AVRational{1, 1000000};
    context->framerate = AVRational{15, 1};
    context->bit_rate = 800000;
    context->gop_size = 15;
    context->max_b_frames = 0;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_BT709;
    context->colorspace = AVCOL_SPC_BT709;
    context->color_range = AVCOL_RANGE_MPEG;

    EncoderUpload upload;
    if (!applyH264EncoderOptions(context, rung, EncoderUse::Realtime, &outcome.failure)
        || !upload.prepare(context, encoderName, &outcome.failure)) {
        avcodec_free_context(&context);
        return outcome;
    }
    const int opened = avcodec_open2(context, encoder, nullptr);
    if (opened < 0) {
        outcome.failure = "avcodec_open2: " + errString(opened);
        avcodec_free_context(&context);
        return outcome;
    }
    outcome = encodeOneBlackPicture(context, upload);
    avcodec_free_context(&context);
    return outcome;
}

} // namespace

bool h264EncoderPassesProbe(const std::string &rung, std::string *why)
{
    if (why)
        why->clear();
    if (!probedEncoder(ffmpegEncoderName(rung)))
        return true;

    EncodeProbeCache &cache = probeCache();
    const std::lock_guard<std::mutex> lock(cache.lock);
    std::string failure;
    if (const auto stored = cache.results.find(rung); stored != cache.results.end()) {
        failure = stored->second;
    } else {
        ProbeOutcome outcome = probe(rung);
        failure = outcome.failure;
        if (outcome.opened)
            cache.results.emplace(rung, std::move(outcome.failure));
    }
    if (why)
        *why = failure;
    return failure.empty();
}

} // namespace codec::detail
