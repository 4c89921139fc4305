#include "engine/codec/AudioCarrier.h"

#include "engine/codec/StreamInfo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/crc.h>
#include <libavutil/mathematics.h>
}

#include <cstring>
#include <utility>

namespace codec::detail {

namespace {

// The PCM codec that carries interleaved samples of a packed format.
AVCodecID pcmCodecFor(AVSampleFormat packed)
{
    switch (packed) {
    case AV_SAMPLE_FMT_U8: return AV_CODEC_ID_PCM_U8;
    case AV_SAMPLE_FMT_S16: return AV_CODEC_ID_PCM_S16LE;
    case AV_SAMPLE_FMT_S32: return AV_CODEC_ID_PCM_S32LE;
    case AV_SAMPLE_FMT_FLT: return AV_CODEC_ID_PCM_F32LE;
    case AV_SAMPLE_FMT_DBL: return AV_CODEC_ID_PCM_F64LE;
    case AV_SAMPLE_FMT_S64: return AV_CODEC_ID_PCM_S64LE;
    default: return AV_CODEC_ID_NONE;
    }
}

} // namespace

bool copiesIntoMov(int codecId)
{
    switch (codecId) {
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_MULAW:
    case AV_CODEC_ID_PCM_ALAW:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64BE:
    case AV_CODEC_ID_PCM_F64LE:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_EAC3:
        return true;
    default:
        return false;
    }
}

bool isPcmCodec(int codecId)
{
    return av_get_exact_bits_per_sample(AVCodecID(codecId)) > 0;
}

std::uint32_t payloadCrc(std::uint32_t crc, const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return crc;
    return av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), crc, data, size);
}

void accountPacket(CarriedStream &stream, const AVPacket &packet)
{
    stream.crc = payloadCrc(stream.crc, packet.data, std::size_t(packet.size > 0 ? packet.size : 0));
    stream.packets += 1;
    stream.bytes += packet.size;
    if (!stream.pcmPayload)
        stream.pts.push_back(packet.pts);
}

std::vector<std::int64_t> fromFirst(std::vector<std::int64_t> pts)
{
    if (!pts.empty()) {
        const std::int64_t first = pts.front();
        for (std::int64_t &value : pts)
            value -= first;
    }
    return pts;
}

bool sameAccount(const CarriedStream &handed, const CarriedStream &written)
{
    if (handed.pcmPayload)
        return handed.bytes == written.bytes && handed.crc == written.crc;
    // A MOV track reads back from its own start, so a source whose clock
    // did not start at 0 (MPEG-TS) differs by that offset alone.
    return handed.packets == written.packets && handed.crc == written.crc
           && fromFirst(handed.pts) == fromFirst(written.pts);
}

AudioCarrier::~AudioCarrier()
{
    for (Route &route : m_routes)
        avcodec_free_context(&route.decoder);
}

bool AudioCarrier::fail(std::string text)
{
    m_lastError = std::move(text);
    return false;
}

bool AudioCarrier::addStreams(AVFormatContext *source, AVFormatContext *output)
{
    for (unsigned index = 0; index < source->nb_streams; ++index) {
        const AVStream *in = source->streams[index];
        const AVCodecParameters *parameters = in->codecpar;
        if (parameters->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        AVStream *out = avformat_new_stream(output, nullptr);
        if (!out)
            return fail("avformat_new_stream failed");

        CarriedStream carried;
        carried.sourceIndex = int(index);
        carried.outputIndex = out->index;
        Route route;
        route.timeBaseNum = in->time_base.num;
        route.timeBaseDen = in->time_base.den;
        route.startTime = in->start_time;

        // AAC without its AudioSpecificConfig (ADTS) has nothing MOV could
        // describe it with, so it is decoded like any other foreign codec.
        const bool copied = copiesIntoMov(parameters->codec_id)
                            && !(parameters->codec_id == AV_CODEC_ID_AAC && parameters->extradata_size <= 0);
        if (copied) {
            if (avcodec_parameters_copy(out->codecpar, parameters) < 0)
                return fail("avcodec_parameters_copy failed");
            out->codecpar->codec_tag = 0;
            out->time_base = in->time_base;
            carried.pcmPayload = isPcmCodec(parameters->codec_id);
        } else {
            const AVCodec *decoder = avcodec_find_decoder(parameters->codec_id);
            AVCodecContext *context = decoder ? avcodec_alloc_context3(decoder) : nullptr;
            if (!context || avcodec_parameters_to_context(context, parameters) < 0) {
                avcodec_free_context(&context);
                return fail(std::string("no decoder for audio codec ") + avcodec_get_name(parameters->codec_id));
            }
            context->pkt_timebase = in->time_base;
            const int opened = avcodec_open2(context, decoder, nullptr);
            if (opened < 0) {
                avcodec_free_context(&context);
                return fail("audio decoder: " + errString(opened));
            }
            route.decoder = context;
            route.sampleRate = context->sample_rate;
            route.sampleFormat = context->sample_fmt;
            route.channels = context->ch_layout.nb_channels;
            const AVSampleFormat packed = av_get_packed_sample_fmt(context->sample_fmt);
            const AVCodecID pcm = pcmCodecFor(packed);
            if (pcm == AV_CODEC_ID_NONE || route.sampleRate <= 0) {
                avcodec_free_context(&route.decoder);
                return fail("no PCM layout for this audio's sample format");
            }
            route.packedFormat = packed;
            out->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
            out->codecpar->codec_id = pcm;
            out->codecpar->sample_rate = context->sample_rate;
            out->codecpar->format = packed;
            out->codecpar->bits_per_coded_sample = 8 * av_get_bytes_per_sample(packed);
            if (av_channel_layout_copy(&out->codecpar->ch_layout, &context->ch_layout) < 0) {
                avcodec_free_context(&route.decoder);
                return fail("no PCM layout for this audio's sample format");
            }
            out->time_base = AVRational{1, context->sample_rate};
            carried.decodedToPcm = true;
            carried.pcmPayload = true;
        }
        m_streams.push_back(carried);
        m_routes.push_back(route);
    }
    return true;
}

bool AudioCarrier::carries(int sourceIndex) const
{
    for (const CarriedStream &stream : m_streams)
        if (stream.sourceIndex == sourceIndex)
            return true;
    return false;
}

std::string AudioCarrier::summary() const
{
    bool copied = false;
    bool decoded = false;
    for (const CarriedStream &stream : m_streams)
        (stream.decodedToPcm ? decoded : copied) = true;
    if (copied && decoded)
        return "copy+pcm";
    if (decoded)
        return "pcm";
    return copied ? "copy" : "";
}

bool AudioCarrier::push(const AVPacket *packet, AVFormatContext *output)
{
    for (std::size_t number = 0; number < m_streams.size(); ++number) {
        if (m_streams[number].sourceIndex != packet->stream_index)
            continue;
        Route &route = m_routes[number];
        if (route.decoder) {
            const int sent = avcodec_send_packet(route.decoder, packet);
            if (sent < 0)
                return fail("audio decode: " + errString(sent));
            return drainDecoder(number, output);
        }
        AVPacket *clone = av_packet_clone(packet);
        if (!clone)
            return fail("out of memory for audio packet");
        const AVStream *out = output->streams[m_streams[number].outputIndex];
        av_packet_rescale_ts(clone, AVRational{route.timeBaseNum, route.timeBaseDen}, out->time_base);
        const bool written = write(number, clone, output);
        av_packet_free(&clone);
        return written;
    }
    return true;
}

bool AudioCarrier::drainDecoder(std::size_t number, AVFormatContext *output)
{
    Route &route = m_routes[number];
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return fail("out of memory for PCM");
    bool ok = true;
    for (;;) {
        const int received = avcodec_receive_frame(route.decoder, frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            break;
        if (received < 0) {
            ok = fail("audio decode: " + errString(received));
            break;
        }
        if (frame->ch_layout.nb_channels != route.channels || frame->sample_rate != route.sampleRate
            || frame->format != route.sampleFormat) {
            m_layoutChanged = true;
            ok = fail("audio layout changes mid-file; re-export with one audio format");
            break;
        }
        const int bytesPerSample = av_get_bytes_per_sample(AVSampleFormat(route.packedFormat));
        const int samples = frame->nb_samples;
        const int size = samples * route.channels * bytesPerSample;
        AVPacket *packet = av_packet_alloc();
        if (!packet || av_new_packet(packet, size) < 0) {
            av_packet_free(&packet);
            ok = fail("out of memory for PCM");
            break;
        }
        if (av_sample_fmt_is_planar(AVSampleFormat(frame->format))) {
            std::uint8_t *to = packet->data;
            for (int sample = 0; sample < samples; ++sample) {
                for (int channel = 0; channel < route.channels; ++channel) {
                    std::memcpy(to, frame->extended_data[channel] + std::size_t(sample) * bytesPerSample,
                                std::size_t(bytesPerSample));
                    to += bytesPerSample;
                }
            }
        } else if (size > 0) {
            std::memcpy(packet->data, frame->extended_data[0], std::size_t(size));
        }

        const AVRational sampleBase{1, route.sampleRate};
        const AVRational sourceBase{route.timeBaseNum, route.timeBaseDen};
        if (!route.started) {
            std::int64_t first = frame->best_effort_timestamp;
            if (first == AV_NOPTS_VALUE)
                first = route.startTime;
            route.startSample = first == AV_NOPTS_VALUE ? 0 : av_rescale_q(first, sourceBase, sampleBase);
            route.started = true;
        }
        const AVRational outBase = output->streams[m_streams[number].outputIndex]->time_base;
        packet->pts = av_rescale_q(route.startSample + route.samplesWritten, sampleBase, outBase);
        packet->dts = packet->pts;
        packet->duration = av_rescale_q(samples, sampleBase, outBase);
        route.samplesWritten += samples;
        av_frame_unref(frame);
        const bool written = write(number, packet, output);
        av_packet_free(&packet);
        if (!written) {
            ok = false;
            break;
        }
    }
    av_frame_free(&frame);
    return ok;
}

bool AudioCarrier::write(std::size_t number, AVPacket *packet, AVFormatContext *output)
{
    CarriedStream &stream = m_streams[number];
    accountPacket(stream, *packet);
    packet->stream_index = stream.outputIndex;
    const int written = av_interleaved_write_frame(output, packet);
    if (written < 0)
        return fail("audio write: " + errString(written));
    return true;
}

bool AudioCarrier::finish(AVFormatContext *output)
{
    for (std::size_t number = 0; number < m_routes.size(); ++number) {
        if (!m_routes[number].decoder)
            continue;
        const int sent = avcodec_send_packet(m_routes[number].decoder, nullptr);
        if (sent < 0 && sent != AVERROR_EOF)
            return fail("audio decode: " + errString(sent));
        if (!drainDecoder(number, output))
            return false;
    }
    return true;
}

} // namespace codec::detail
