#include "engine/codec/AudioBlockDecoder.h"

#include "engine/codec/StreamInfo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace codec {

AudioBlockDecoder::AudioBlockDecoder() = default;

AudioBlockDecoder::~AudioBlockDecoder()
{
    close();
}

bool AudioBlockDecoder::open(AVFormatContext *formatContext, const StreamInfo &stream)
{
    close();

    const auto fail = [this](std::string text) {
        close();
        m_lastError = std::move(text);
        return false;
    };

    if (!formatContext || stream.index < 0 || static_cast<unsigned>(stream.index) >= formatContext->nb_streams)
        return fail("no audio stream");
    const AVStream *avStream = formatContext->streams[stream.index];
    const AVCodec *decoder = avcodec_find_decoder(avStream->codecpar->codec_id);
    if (!decoder)
        return fail("no decoder for the audio codec");

    m_codecContext = avcodec_alloc_context3(decoder);
    m_frame = av_frame_alloc();
    if (!m_codecContext || !m_frame)
        return fail("out of memory");

    int code = avcodec_parameters_to_context(m_codecContext, avStream->codecpar);
    if (code < 0)
        return fail("audio codec parameters: " + errString(code));
    m_codecContext->pkt_timebase = avStream->time_base;
    code = avcodec_open2(m_codecContext, decoder, nullptr);
    if (code < 0)
        return fail("could not open the audio decoder: " + errString(code));

    m_lastError.clear();
    return true;
}

bool AudioBlockDecoder::decode(const AVPacket *packet, const Callback &callback)
{
    if (!m_codecContext) {
        m_lastError = "not open";
        return false;
    }

    // A full decoder ("try again") is no error: what it has ready is drained
    // below and this packet is not sent again.
    const int code = avcodec_send_packet(m_codecContext, packet);
    if (code < 0 && code != AVERROR(EAGAIN)) {
        m_lastError = "audio decode: " + errString(code);
        return false;
    }

    for (;;) {
        const int received = avcodec_receive_frame(m_codecContext, m_frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0) {
            m_lastError = "audio decode: " + errString(received);
            return false;
        }
        if (!deliver(callback))
            return false;
    }
}

bool AudioBlockDecoder::deliver(const Callback &callback)
{
    // Only the channel count matters to the live input: an unspecified order
    // keeps a stream that changes its layout but not its count on one setup.
    const int channels = m_frame->ch_layout.nb_channels;
    av_channel_layout_uninit(&m_frame->ch_layout);
    m_frame->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
    m_frame->ch_layout.nb_channels = channels;

    const int rate = m_frame->sample_rate;
    if (!m_resampler.isConfigured() || m_resampler.outputChannels() != channels || m_resampler.outputRate() != rate) {
        if (!m_resampler.configure(m_frame->ch_layout, m_frame->format, rate, channels, rate, false)) {
            m_lastError = m_resampler.lastError();
            av_frame_unref(m_frame);
            return false;
        }
    }

    const int converted = m_resampler.convert(m_frame, m_resampler.maxOutputFrames(m_frame->nb_samples));
    const std::int64_t pts = m_frame->best_effort_timestamp;
    av_frame_unref(m_frame);
    if (converted < 0) {
        m_lastError = m_resampler.lastError();
        return false;
    }
    if (converted == 0 || !callback)
        return true;

    Block block;
    block.planes = m_resampler.planes();
    block.channels = channels;
    block.frames = converted;
    block.sampleRate = rate;
    block.pts = pts;
    callback(block);
    return true;
}

void AudioBlockDecoder::close()
{
    avcodec_free_context(&m_codecContext);
    av_frame_free(&m_frame);
    m_resampler.close();
}

} // namespace codec
