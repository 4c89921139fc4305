#include "engine/codec/AudioBlockDecoder.h"

#include "engine/codec/StreamInfo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include <limits>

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
    m_timeBaseNum = avStream->time_base.num;
    m_timeBaseDen = avStream->time_base.den;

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
    // below and this packet is not sent again. A damaged packet is stepped
    // over, and what the codec has ready is still delivered.
    const int code = avcodec_send_packet(m_codecContext, packet);
    if (code < 0 && code != AVERROR(EAGAIN) && !stepOver(code, packet)) {
        m_lastError = "audio decode: " + errString(code);
        return false;
    }
    if (code >= 0)
        m_damage.taken(durationNs(packet));

    for (;;) {
        const int received = avcodec_receive_frame(m_codecContext, m_frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0) {
            if (stepOver(received, nullptr))
                continue;
            m_lastError = "audio decode: " + errString(received);
            return false;
        }
        m_damage.frameProduced();
        if (!deliver(callback))
            return false;
    }
}

bool AudioBlockDecoder::stepOver(int code, const AVPacket *packet)
{
    return isDecodeDamage(code, m_codecContext) && m_damage.refused(durationNs(packet));
}

std::int64_t AudioBlockDecoder::durationNs(const AVPacket *packet) const
{
    std::int64_t ns = 0;
    if (packet && packet->duration > 0 && m_timeBaseNum > 0 && m_timeBaseDen > 0)
        ns = av_rescale_q(packet->duration, AVRational{m_timeBaseNum, m_timeBaseDen}, AVRational{1, 1'000'000'000});
    else if (m_codecContext->frame_size > 0 && m_codecContext->sample_rate > 0)
        ns = av_rescale(m_codecContext->frame_size, 1'000'000'000, m_codecContext->sample_rate);
    // Overflow answers INT64_MIN: a damaged duration counts as very long.
    return ns < 0 ? std::numeric_limits<std::int64_t>::max() : ns;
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
    m_damage.clear();
    m_timeBaseNum = 0;
    m_timeBaseDen = 1;
}

} // namespace codec
