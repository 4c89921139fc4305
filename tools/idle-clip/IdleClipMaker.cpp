// Writes the idle clip every canvas shows when nothing else is selected:
// 1920 x 1080, 25 fps, 4 s of H.264 (High) without sound, a dark pattern of
// soft bands drifting slowly. Every motion completes whole cycles in the
// clip's length, so its last picture leads into its first without a jump
// when the clip loops.
//
//   hvx-make-idle-clip <output.mp4>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRate = 25;
constexpr int kPictures = 4 * kRate;
constexpr double kTau = 6.283185307179586;

int fail(const char *what, int code = 0)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (code < 0)
        av_strerror(code, text, sizeof text);
    std::fprintf(stderr, "hvx-make-idle-clip: %s%s%s\n", what, code < 0 ? ": " : "", text);
    return 1;
}

std::uint8_t clampByte(double value)
{
    return static_cast<std::uint8_t>(value < 0.0 ? 0.0 : value > 255.0 ? 255.0 : std::lround(value));
}

// One picture at phase t (0 .. 1 over the clip): two bands of light, one
// drifting across and one down, over a dark blue ground.
void paint(AVFrame *frame, double t)
{
    std::vector<double> across(kWidth);
    std::vector<double> down(kHeight);
    for (int x = 0; x < kWidth; ++x)
        across[static_cast<std::size_t>(x)] = std::sin(kTau * (1.5 * x / kWidth + t));
    for (int y = 0; y < kHeight; ++y)
        down[static_cast<std::size_t>(y)] = std::sin(kTau * (1.0 * y / kHeight - t) + 1.0);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t *row = frame->data[0] + y * frame->linesize[0];
        const double d = down[static_cast<std::size_t>(y)];
        for (int x = 0; x < kWidth; ++x) {
            const double a = across[static_cast<std::size_t>(x)];
            row[x] = clampByte(28.0 + 7.0 * a + 6.0 * d + 4.0 * a * d);
        }
    }
    for (int y = 0; y < kHeight / 2; ++y) {
        std::uint8_t *u = frame->data[1] + y * frame->linesize[1];
        std::uint8_t *v = frame->data[2] + y * frame->linesize[2];
        const double d = down[static_cast<std::size_t>(2 * y)];
        for (int x = 0; x < kWidth / 2; ++x) {
            const double a = across[static_cast<std::size_t>(2 * x)];
            u[x] = clampByte(136.0 + 3.0 * d);
            v[x] = clampByte(124.0 + 2.0 * a);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.mp4>\n", argv[0]);
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    const std::string path = argv[1];
    const std::string partial = path + ".part";

    AVFormatContext *output = nullptr;
    int code = avformat_alloc_output_context2(&output, nullptr, "mp4", partial.c_str());
    if (code < 0 || !output)
        return fail("cannot make an MP4 output", code);
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> outputOwner(output, [](AVFormatContext *c) {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    });

    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return fail("no libx264 encoder in this FFmpeg");
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext *)> encoder(
        avcodec_alloc_context3(codec), [](AVCodecContext *c) { avcodec_free_context(&c); });
    AVStream *stream = avformat_new_stream(output, nullptr);
    if (!encoder || !stream)
        return fail("out of memory");
    encoder->width = kWidth;
    encoder->height = kHeight;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, kRate};
    encoder->framerate = AVRational{kRate, 1};
    encoder->gop_size = kRate;
    encoder->max_b_frames = 2;
    encoder->color_range = AVCOL_RANGE_MPEG;
    encoder->colorspace = AVCOL_SPC_BT709;
    encoder->color_primaries = AVCOL_PRI_BT709;
    encoder->color_trc = AVCOL_TRC_BT709;
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(encoder->priv_data, "profile", "high", 0);
    av_opt_set(encoder->priv_data, "preset", "medium", 0);
    av_opt_set(encoder->priv_data, "crf", "20", 0);
    code = avcodec_open2(encoder.get(), codec, nullptr);
    if (code < 0)
        return fail("cannot open the encoder", code);
    code = avcodec_parameters_from_context(stream->codecpar, encoder.get());
    if (code < 0)
        return fail("cannot describe the stream", code);
    stream->time_base = encoder->time_base;

    code = avio_open(&output->pb, partial.c_str(), AVIO_FLAG_WRITE);
    if (code < 0)
        return fail("cannot write the file", code);
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    code = avformat_write_header(output, &options);
    av_dict_free(&options);
    if (code < 0)
        return fail("cannot write the header", code);

    std::unique_ptr<AVFrame, void (*)(AVFrame *)> frame(av_frame_alloc(), [](AVFrame *f) { av_frame_free(&f); });
    std::unique_ptr<AVPacket, void (*)(AVPacket *)> packet(av_packet_alloc(), [](AVPacket *p) { av_packet_free(&p); });
    if (!frame || !packet)
        return fail("out of memory");
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return fail("out of memory");

    const auto drain = [&](const AVFrame *input) {
        int sent = avcodec_send_frame(encoder.get(), input);
        if (sent < 0)
            return sent;
        for (;;) {
            int got = avcodec_receive_packet(encoder.get(), packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return 0;
            if (got < 0)
                return got;
            // Every picture lasts one frame, the last one included: the loop
            // is 4 s, not 3.96.
            if (packet->duration <= 0)
                packet->duration = 1;
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            got = av_interleaved_write_frame(output, packet.get());
            if (got < 0)
                return got;
        }
    };
    for (int n = 0; n < kPictures; ++n) {
        if (av_frame_make_writable(frame.get()) < 0)
            return fail("frame not writable");
        paint(frame.get(), static_cast<double>(n) / kPictures);
        frame->pts = n;
        code = drain(frame.get());
        if (code < 0)
            return fail("cannot encode", code);
    }
    code = drain(nullptr);
    if (code < 0)
        return fail("cannot finish encoding", code);
    code = av_write_trailer(output);
    if (code < 0)
        return fail("cannot finish the file", code);
    outputOwner.reset();
    if (std::rename(partial.c_str(), path.c_str()) != 0)
        return fail("cannot move the finished file into place");
    return 0;
}
