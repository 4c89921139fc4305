#include "tests/engine/videoengine/support/VideoMedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <memory>
#include <vector>

namespace videomedia {

namespace {

constexpr int kSampleRate = 48000;
constexpr int kBits = 16;
constexpr std::uint8_t kGrey = 110;
constexpr std::uint8_t kBlack = 16;
constexpr std::uint8_t kWhite = 235;

void setError(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

std::string describe(const char *what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

// One encoder feeding one stream of the output.
struct Track
{
    AVCodecContext *encoder = nullptr;
    AVStream *stream = nullptr;
    ~Track() { avcodec_free_context(&encoder); }
};

struct Output
{
    AVFormatContext *context = nullptr;
    bool opened = false;
    ~Output()
    {
        if (context && opened)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

bool drain(Output &out, Track &track, const AVFrame *frame, std::string *error)
{
    int code = avcodec_send_frame(track.encoder, frame);
    if (code < 0) {
        setError(error, describe("avcodec_send_frame", code));
        return false;
    }
    AVPacket *packet = av_packet_alloc();
    for (;;) {
        code = avcodec_receive_packet(track.encoder, packet);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            break;
        if (code < 0) {
            av_packet_free(&packet);
            setError(error, describe("avcodec_receive_packet", code));
            return false;
        }
        // Every picture lasts one frame; without it the container's edit list
        // would end at the last picture's start and hide that picture.
        if (packet->duration <= 0 && track.encoder->codec_type == AVMEDIA_TYPE_VIDEO)
            packet->duration = 1;
        av_packet_rescale_ts(packet, track.encoder->time_base, track.stream->time_base);
        packet->stream_index = track.stream->index;
        code = av_interleaved_write_frame(out.context, packet);
        if (code < 0) {
            av_packet_free(&packet);
            setError(error, describe("av_interleaved_write_frame", code));
            return false;
        }
    }
    av_packet_free(&packet);
    return true;
}

bool addTrack(Output &out, Track &track, const AVCodec *codec, const std::function<void(AVCodecContext *)> &setup,
              std::string *error)
{
    if (!codec) {
        setError(error, "encoder not available");
        return false;
    }
    track.encoder = avcodec_alloc_context3(codec);
    track.stream = avformat_new_stream(out.context, nullptr);
    if (!track.encoder || !track.stream) {
        setError(error, "out of memory");
        return false;
    }
    setup(track.encoder);
    track.encoder->thread_count = 1;
    if (out.context->oformat->flags & AVFMT_GLOBALHEADER)
        track.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int code = avcodec_open2(track.encoder, codec, nullptr);
    if (code < 0) {
        setError(error, describe("avcodec_open2", code));
        return false;
    }
    code = avcodec_parameters_from_context(track.stream->codecpar, track.encoder);
    if (code < 0) {
        setError(error, describe("avcodec_parameters_from_context", code));
        return false;
    }
    track.stream->time_base = track.encoder->time_base;
    return true;
}

bool openOutput(Output &out, const std::string &path, std::string *error)
{
    int code = avformat_alloc_output_context2(&out.context, nullptr, nullptr, path.c_str());
    if (code < 0 || !out.context) {
        setError(error, describe("avformat_alloc_output_context2", code));
        return false;
    }
    return true;
}

bool begin(Output &out, const std::string &path, std::string *error)
{
    int code = avio_open(&out.context->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) {
        setError(error, describe("avio_open", code));
        return false;
    }
    out.opened = true;
    code = avformat_write_header(out.context, nullptr);
    if (code < 0) {
        setError(error, describe("avformat_write_header", code));
        return false;
    }
    return true;
}

void paintPicture(AVFrame *frame, int number, bool white)
{
    const int width = frame->width;
    const int height = frame->height;
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = frame->data[0] + y * frame->linesize[0];
        for (int x = 0; x < width; ++x)
            row[x] = white ? kWhite : kGrey;
    }
    if (!white) {
        const int block = width / kBits;
        const int top = height / 4;
        const int bottom = height * 3 / 4;
        for (int bit = 0; bit < kBits; ++bit) {
            const bool on = (number >> (kBits - 1 - bit)) & 1;
            for (int y = top; y < bottom; ++y) {
                std::uint8_t *row = frame->data[0] + y * frame->linesize[0];
                for (int x = bit * block + 2; x < (bit + 1) * block - 2; ++x)
                    row[x] = on ? kWhite : kBlack;
            }
        }
    }
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < height / 2; ++y) {
            std::uint8_t *row = frame->data[plane] + y * frame->linesize[plane];
            for (int x = 0; x < width / 2; ++x)
                row[x] = 128;
        }
    }
}

} // namespace

bool writeClip(const std::string &path, const ClipSpec &spec, std::string *error)
{
    // The encoders' chatter is of no use in a test log.
    av_log_set_level(AV_LOG_ERROR);
    Output out;
    if (!openOutput(out, path, error))
        return false;

    const bool mpeg2 = spec.codec == VideoCodec::Mpeg2Interlaced;
    Track video;
    const AVCodec *videoCodec = mpeg2 ? avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO)
                                      : avcodec_find_encoder_by_name("libx264");
    const bool videoOk = addTrack(
        out, video, videoCodec,
        [&](AVCodecContext *c) {
            c->width = spec.width;
            c->height = spec.height;
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            c->time_base = AVRational{1, spec.framesPerSecond};
            c->framerate = AVRational{spec.framesPerSecond, 1};
            c->gop_size = spec.framesPerSecond;
            if (mpeg2) {
                c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
                c->field_order = AV_FIELD_TT;
                c->bit_rate = 2'000'000;
            } else {
                av_opt_set(c->priv_data, "preset", "veryfast", 0);
            }
        },
        error);
    if (!videoOk)
        return false;

    Track audio;
    if (spec.audio) {
        const bool audioOk = addTrack(
            out, audio, avcodec_find_encoder(AV_CODEC_ID_AAC),
            [](AVCodecContext *c) {
                c->sample_fmt = AV_SAMPLE_FMT_FLTP;
                c->sample_rate = kSampleRate;
                av_channel_layout_default(&c->ch_layout, 2);
                c->bit_rate = 128'000;
                c->time_base = AVRational{1, kSampleRate};
            },
            error);
        if (!audioOk)
            return false;
    }
    if (!begin(out, path, error))
        return false;

    std::unique_ptr<AVFrame, void (*)(AVFrame *)> picture(av_frame_alloc(), [](AVFrame *f) { av_frame_free(&f); });
    std::unique_ptr<AVFrame, void (*)(AVFrame *)> sound(av_frame_alloc(), [](AVFrame *f) { av_frame_free(&f); });
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = spec.width;
    picture->height = spec.height;
    if (av_frame_get_buffer(picture.get(), 0) < 0) {
        setError(error, "out of memory");
        return false;
    }

    const std::int64_t pictureCount = spec.durationMs * spec.framesPerSecond / 1000;
    const std::int64_t sampleCount = spec.durationMs * kSampleRate / 1000;
    const std::int64_t flashPicture = spec.flashAtMs < 0 ? -1 : spec.flashAtMs * spec.framesPerSecond / 1000;
    const std::int64_t beepStart = spec.flashAtMs < 0 ? -1 : spec.flashAtMs * kSampleRate / 1000;
    const std::int64_t beepEnd = beepStart + spec.beepMs * kSampleRate / 1000;
    const int frameSize = spec.audio && audio.encoder->frame_size > 0 ? audio.encoder->frame_size : 1024;

    std::int64_t nextPicture = 0;
    std::int64_t nextSample = spec.audio ? 0 : sampleCount;
    while (nextPicture < pictureCount || nextSample < sampleCount) {
        // Whichever stream is behind in time goes next.
        const bool pictureTurn = nextSample >= sampleCount ||
                                 (nextPicture < pictureCount &&
                                  nextPicture * kSampleRate < nextSample * spec.framesPerSecond);
        if (pictureTurn) {
            if (av_frame_make_writable(picture.get()) < 0) {
                setError(error, "frame not writable");
                return false;
            }
            paintPicture(picture.get(), static_cast<int>(nextPicture), nextPicture == flashPicture);
            picture->pts = nextPicture;
            if (mpeg2) {
                picture->interlaced_frame = 1;
                picture->top_field_first = 1;
            }
            if (!drain(out, video, picture.get(), error))
                return false;
            ++nextPicture;
            continue;
        }
        const int samples = static_cast<int>(std::min<std::int64_t>(frameSize, sampleCount - nextSample));
        av_frame_unref(sound.get());
        sound->format = AV_SAMPLE_FMT_FLTP;
        sound->sample_rate = kSampleRate;
        av_channel_layout_default(&sound->ch_layout, 2);
        sound->nb_samples = samples;
        if (av_frame_get_buffer(sound.get(), 0) < 0) {
            setError(error, "out of memory");
            return false;
        }
        for (int i = 0; i < samples; ++i) {
            const std::int64_t n = nextSample + i;
            float value = 0.0f;
            if (n >= beepStart && n < beepEnd)
                value = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(n - beepStart) /
                                                           kSampleRate));
            reinterpret_cast<float *>(sound->data[0])[i] = value;
            reinterpret_cast<float *>(sound->data[1])[i] = value;
        }
        sound->pts = nextSample;
        if (!drain(out, audio, sound.get(), error))
            return false;
        nextSample += samples;
    }
    if (!drain(out, video, nullptr, error))
        return false;
    if (spec.audio && !drain(out, audio, nullptr, error))
        return false;
    const int code = av_write_trailer(out.context);
    if (code < 0) {
        setError(error, describe("av_write_trailer", code));
        return false;
    }
    return true;
}

namespace {

// BT.709, limited range: Y, Cb, Cr of red, green, blue and white.
constexpr std::uint8_t kColourYuv[4][3] = {{63, 102, 240}, {173, 42, 26}, {32, 240, 118}, {235, 128, 128}};

void paintSolid(AVFrame *frame, const std::uint8_t (&yuv)[3])
{
    for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? frame->width : frame->width / 2;
        const int height = plane == 0 ? frame->height : frame->height / 2;
        for (int y = 0; y < height; ++y)
            std::fill_n(frame->data[plane] + y * frame->linesize[plane], width, yuv[plane]);
    }
}

} // namespace

Rgb colourOfSecond(int n)
{
    static constexpr Rgb kRgb[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    return kRgb[((n % 4) + 4) % 4];
}

bool writeColourClip(const std::string &path, const ColourClipSpec &spec, std::string *error)
{
    av_log_set_level(AV_LOG_ERROR);
    Output out;
    if (!openOutput(out, path, error))
        return false;
    Track video;
    const bool videoOk = addTrack(
        out, video, avcodec_find_encoder_by_name("libx264"),
        [&](AVCodecContext *c) {
            c->width = spec.width;
            c->height = spec.height;
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            c->time_base = AVRational{1, spec.framesPerSecond};
            c->framerate = AVRational{spec.framesPerSecond, 1};
            c->gop_size = spec.framesPerSecond;
            c->colorspace = AVCOL_SPC_BT709;
            c->color_primaries = AVCOL_PRI_BT709;
            c->color_trc = AVCOL_TRC_BT709;
            c->color_range = AVCOL_RANGE_MPEG;
            av_opt_set(c->priv_data, "preset", "veryfast", 0);
        },
        error);
    if (!videoOk)
        return false;
    Track audio;
    const bool audioOk = addTrack(
        out, audio, avcodec_find_encoder(AV_CODEC_ID_AAC),
        [](AVCodecContext *c) {
            c->sample_fmt = AV_SAMPLE_FMT_FLTP;
            c->sample_rate = kSampleRate;
            av_channel_layout_default(&c->ch_layout, 2);
            c->bit_rate = 192'000;
            c->time_base = AVRational{1, kSampleRate};
        },
        error);
    if (!audioOk || !begin(out, path, error))
        return false;

    std::unique_ptr<AVFrame, void (*)(AVFrame *)> picture(av_frame_alloc(), [](AVFrame *f) { av_frame_free(&f); });
    std::unique_ptr<AVFrame, void (*)(AVFrame *)> sound(av_frame_alloc(), [](AVFrame *f) { av_frame_free(&f); });
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = spec.width;
    picture->height = spec.height;
    if (av_frame_get_buffer(picture.get(), 0) < 0) {
        setError(error, "out of memory");
        return false;
    }
    const std::int64_t pictureCount = std::int64_t(spec.seconds) * spec.framesPerSecond;
    const std::int64_t sampleCount = std::int64_t(spec.seconds) * kSampleRate;
    const int frameSize = audio.encoder->frame_size > 0 ? audio.encoder->frame_size : 1024;
    const double amplitude = std::pow(10.0, spec.toneDbfs / 20.0);
    std::int64_t nextPicture = 0;
    std::int64_t nextSample = 0;
    while (nextPicture < pictureCount || nextSample < sampleCount) {
        const bool pictureTurn = nextSample >= sampleCount ||
                                 (nextPicture < pictureCount &&
                                  nextPicture * kSampleRate < nextSample * spec.framesPerSecond);
        if (pictureTurn) {
            if (av_frame_make_writable(picture.get()) < 0) {
                setError(error, "frame not writable");
                return false;
            }
            paintSolid(picture.get(), kColourYuv[(nextPicture / spec.framesPerSecond) % 4]);
            picture->pts = nextPicture;
            if (!drain(out, video, picture.get(), error))
                return false;
            ++nextPicture;
            continue;
        }
        const int samples = static_cast<int>(std::min<std::int64_t>(frameSize, sampleCount - nextSample));
        av_frame_unref(sound.get());
        sound->format = AV_SAMPLE_FMT_FLTP;
        sound->sample_rate = kSampleRate;
        av_channel_layout_default(&sound->ch_layout, 2);
        sound->nb_samples = samples;
        if (av_frame_get_buffer(sound.get(), 0) < 0) {
            setError(error, "out of memory");
            return false;
        }
        for (int i = 0; i < samples; ++i) {
            const double t = static_cast<double>(nextSample + i) / kSampleRate;
            const auto value = static_cast<float>(amplitude * std::sin(2.0 * M_PI * 1000.0 * t));
            reinterpret_cast<float *>(sound->data[0])[i] = value;
            reinterpret_cast<float *>(sound->data[1])[i] = value;
        }
        sound->pts = nextSample;
        if (!drain(out, audio, sound.get(), error))
            return false;
        nextSample += samples;
    }
    if (!drain(out, video, nullptr, error) || !drain(out, audio, nullptr, error))
        return false;
    const int code = av_write_trailer(out.context);
    if (code < 0) {
        setError(error, describe("av_write_trailer", code));
        return false;
    }
    return true;
}

bool writePng(const std::string &path, int width, int height, std::string *error)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) {
        setError(error, "no PNG encoder");
        return false;
    }
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext *)> encoder(
        avcodec_alloc_context3(codec), [](AVCodecContext *c) { avcodec_free_context(&c); });
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_RGB24;
    encoder->time_base = AVRational{1, 25};
    int code = avcodec_open2(encoder.get(), codec, nullptr);
    if (code < 0) {
        setError(error, describe("avcodec_open2", code));
        return false;
    }
    std::unique_ptr<AVFrame, void (*)(AVFrame *)> frame(av_frame_alloc(), [](AVFrame *f) { av_frame_free(&f); });
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return false;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 3; ++x)
            frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>((x + y) & 0xff);
    }
    frame->pts = 0;
    code = avcodec_send_frame(encoder.get(), frame.get());
    if (code >= 0)
        code = avcodec_send_frame(encoder.get(), nullptr);
    AVPacket *packet = av_packet_alloc();
    code = avcodec_receive_packet(encoder.get(), packet);
    if (code < 0) {
        av_packet_free(&packet);
        setError(error, describe("avcodec_receive_packet", code));
        return false;
    }
    std::FILE *file = std::fopen(path.c_str(), "wb");
    const bool written = file && std::fwrite(packet->data, 1, static_cast<std::size_t>(packet->size), file) ==
                                     static_cast<std::size_t>(packet->size);
    if (file)
        std::fclose(file);
    av_packet_free(&packet);
    if (!written)
        setError(error, "cannot write " + path);
    return written;
}

bool writeAudioOnly(const std::string &path, std::int64_t durationMs, std::string *error)
{
    Output out;
    if (!openOutput(out, path, error))
        return false;
    Track audio;
    const bool ok = addTrack(
        out, audio, avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE),
        [](AVCodecContext *c) {
            c->sample_fmt = AV_SAMPLE_FMT_S16;
            c->sample_rate = kSampleRate;
            av_channel_layout_default(&c->ch_layout, 2);
            c->time_base = AVRational{1, kSampleRate};
        },
        error);
    if (!ok || !begin(out, path, error))
        return false;
    std::unique_ptr<AVFrame, void (*)(AVFrame *)> sound(av_frame_alloc(), [](AVFrame *f) { av_frame_free(&f); });
    const std::int64_t total = durationMs * kSampleRate / 1000;
    for (std::int64_t done = 0; done < total;) {
        const int samples = static_cast<int>(std::min<std::int64_t>(1024, total - done));
        av_frame_unref(sound.get());
        sound->format = AV_SAMPLE_FMT_S16;
        sound->sample_rate = kSampleRate;
        av_channel_layout_default(&sound->ch_layout, 2);
        sound->nb_samples = samples;
        if (av_frame_get_buffer(sound.get(), 0) < 0)
            return false;
        std::fill_n(sound->data[0], samples * 4, 0);
        sound->pts = done;
        if (!drain(out, audio, sound.get(), error))
            return false;
        done += samples;
    }
    if (!drain(out, audio, nullptr, error))
        return false;
    return av_write_trailer(out.context) >= 0;
}

int frameNumberOf(const std::uint8_t *luma, int lumaStride, int width, int height)
{
    const int block = width / kBits;
    const int y = height / 2;
    const std::uint8_t *row = luma + y * lumaStride;
    // The ground between the blocks is grey unless the whole picture is white.
    if (row[0] > 200)
        return -1;
    int number = 0;
    for (int bit = 0; bit < kBits; ++bit)
        number = (number << 1) | (row[bit * block + block / 2] > 128 ? 1 : 0);
    return number;
}

} // namespace videomedia
