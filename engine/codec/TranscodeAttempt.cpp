#include "engine/codec/TranscodeAttempt.h"

#include "engine/codec/FfmpegOwners.h"
#include "engine/codec/FileVideoEncoder.h"
#include "engine/codec/FrameVerifier.h"
#include "engine/codec/HardwareOnlyCodecs.h"
#include "engine/codec/ReferenceSource.h"
#include "engine/codec/StreamInfo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace codec::detail {

namespace {

constexpr AVRational kMicroseconds{1, 1000000};

// Everything one attempt owns; released when the attempt ends.
class AttemptRun
{
public:
    AttemptRun(const std::string &workingPath, const std::string &rung, const Rate &rate, int number,
               const TranscodeOptions &options)
        : m_workingPath(workingPath), m_rung(rung), m_rate(rate), m_number(number), m_options(options)
    {
    }

    ~AttemptRun()
    {
        m_encoded.clear();
        m_held.clear();
        av_frame_free(&m_picture);
        avcodec_free_context(&m_decoder);
        if (m_output) {
            if (!(m_output->oformat->flags & AVFMT_NOFILE))
                avio_closep(&m_output->pb);
            avformat_free_context(m_output);
        }
    }

    AttemptRun(const AttemptRun &) = delete;
    AttemptRun &operator=(const AttemptRun &) = delete;

    Attempt run(const std::string &sourcePath)
    {
        if (setUp(sourcePath))
            read();
        return std::move(m_attempt);
    }

private:
    bool end(AttemptOutcome outcome, std::string message, TranscodeStatus status = TranscodeStatus::WriteFailed)
    {
        m_attempt.outcome = outcome;
        m_attempt.status = status;
        m_attempt.message = std::move(message);
        return false;
    }

    bool fatal(TranscodeStatus status, std::string message)
    {
        return end(AttemptOutcome::Fatal, std::move(message), status);
    }

    std::int64_t sinceStartUs(std::int64_t pts) const
    {
        if (pts == AV_NOPTS_VALUE)
            return 0;
        return av_rescale_q(pts - m_startPts, m_source.video->time_base, kMicroseconds);
    }

    bool setUp(const std::string &sourcePath)
    {
        std::string error;
        const TranscodeStatus opened = openSource(sourcePath, m_source, &error);
        if (opened != TranscodeStatus::Ok)
            return fatal(opened, error);
        m_startPts = m_source.video->start_time == AV_NOPTS_VALUE ? 0 : m_source.video->start_time;

        const AVCodecParameters *parameters = m_source.video->codecpar;
        const AVCodec *decoder = avcodec_find_decoder(parameters->codec_id);
        if (decoder)
            m_decoder = avcodec_alloc_context3(decoder);
        bool ready = m_decoder && avcodec_parameters_to_context(m_decoder, parameters) >= 0;
        if (ready) {
            m_decoder->pkt_timebase = m_source.video->time_base;
            // Decoding is most of an attempt's work: let FFmpeg use every core.
            m_decoder->thread_count = 0;
            ready = avcodec_open2(m_decoder, decoder, nullptr) >= 0;
        }
        if (!ready)
            return fatal(TranscodeStatus::DecodeFailed, "no software decoder for this video");

        if (avformat_alloc_output_context2(&m_output, nullptr, "mov", m_workingPath.c_str()) < 0 || !m_output)
            return fatal(TranscodeStatus::WriteFailed, "cannot create the MOV muxer");
        m_picture = av_frame_alloc();
        if (!m_picture)
            return fatal(TranscodeStatus::WriteFailed, "out of memory for a frame");
        return true;
    }

    void read()
    {
        AVPacket *packet = av_packet_alloc();
        if (!packet) {
            fatal(TranscodeStatus::WriteFailed, "out of memory for an audio packet");
            return;
        }
        for (;;) {
            const int got = av_read_frame(m_source.format, packet);
            if (got == AVERROR_EOF) {
                endOfInput();
                break;
            }
            if (got < 0) {
                fatal(TranscodeStatus::DecodeFailed, "read: " + errString(got));
                break;
            }
            const bool goOn = onPacket(packet);
            av_packet_unref(packet);
            if (!goOn)
                break;
        }
        av_packet_free(&packet);
    }

    bool onPacket(AVPacket *packet)
    {
        if (packet->stream_index == m_source.videoIndex) {
            if (avcodec_send_packet(m_decoder, packet) < 0)
                return fatal(TranscodeStatus::DecodeFailed, "a source frame failed to decode");
            if (!pictures())
                return false;
            return m_headerWritten ? pushHeld() : true;
        }
        const AVStream *stream = m_source.format->streams[packet->stream_index];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            return true;
        if (!m_headerWritten) {
            OwnedPacket copy(av_packet_clone(packet));
            if (!copy)
                return fatal(TranscodeStatus::WriteFailed, "out of memory for an audio packet");
            m_held.push_back(std::move(copy));
            return true;
        }
        return pushAudio(packet);
    }

    bool pushAudio(const AVPacket *packet)
    {
        if (m_carrier.push(packet, m_output))
            return true;
        return carrierFailed();
    }

    bool carrierFailed()
    {
        return fatal(m_carrier.layoutChanged() ? TranscodeStatus::Unsupported : TranscodeStatus::WriteFailed,
                     m_carrier.lastError());
    }

    bool pushHeld()
    {
        for (const OwnedPacket &held : m_held)
            if (!pushAudio(held.get()))
                return false;
        m_held.clear();
        return true;
    }

    bool pictures()
    {
        for (;;) {
            const int received = avcodec_receive_frame(m_decoder, m_picture);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return fatal(TranscodeStatus::DecodeFailed, "decode: " + errString(received));
            const bool goOn = picture(*m_picture);
            av_frame_unref(m_picture);
            if (!goOn)
                return false;
        }
    }

    bool picture(AVFrame &frame)
    {
        frame.pts = frame.best_effort_timestamp;
        if ((frame.flags & AV_FRAME_FLAG_CORRUPT) || frame.decode_error_flags != 0) {
            char text[96];
            std::snprintf(text, sizeof text, "a source frame is damaged at %.3f s; re-export the file",
                          double(sinceStartUs(frame.pts)) / 1e6);
            return fatal(TranscodeStatus::DecodeFailed, text);
        }
        if (frame.interlaced_frame)
            return fatal(TranscodeStatus::Unsupported, "interlaced: the runtime deinterlaces it; re-export progressive");
        if (!m_headerWritten) {
            if (!createOutput(frame))
                return false;
        } else if (frame.width != m_width || frame.height != m_height) {
            // The encoder is opened for the first picture's size and refuses
            // any other; that is the source's doing, not the rung's.
            return fatal(TranscodeStatus::Unsupported, "the picture size changes mid-file; re-export at one size");
        }

        OwnedFrame reference = m_reference.make(frame, m_encoder.inputFormat());
        if (!reference)
            return fatal(TranscodeStatus::Unsupported, m_reference.lastError());
        OwnedFrame clone(av_frame_clone(reference.get()));
        if (!clone)
            return end(AttemptOutcome::RungFailed, "out of memory for a frame");
        m_verifier.expect(std::move(reference));
        if (!m_encoder.encode(clone.get(), &m_encoded))
            return end(AttemptOutcome::RungFailed, m_encoder.lastError());
        clone.reset();
        m_attempt.frames += 1;
        if (!packetsOut())
            return false;

        if (m_options.progress) {
            const std::int64_t position = std::max<std::int64_t>(0, sinceStartUs(frame.pts));
            if (!m_options.progress(position, m_source.durationUs, m_number))
                return fatal(TranscodeStatus::Cancelled, "cancelled");
        }
        return true;
    }

    bool createOutput(const AVFrame &frame)
    {
        const AVStream *video = m_source.video;
        FileEncoderConfig config;
        config.width = frame.width;
        config.height = frame.height;
        config.timeBase = Rational{video->time_base.num, video->time_base.den};
        config.frameRate = Rational{m_source.fpsNum, m_source.fpsDen};
        config.bitRate = m_rate.bitrate;
        config.quality = m_rate.quality;
        config.colorTags = colorTagsOf(frame);
        const AVRational aspect = video->sample_aspect_ratio.num > 0 ? video->sample_aspect_ratio
                                                                       : frame.sample_aspect_ratio;
        config.sampleAspect = Rational{aspect.num, aspect.den};
        if (!m_encoder.open(config, m_rung))
            return end(AttemptOutcome::RungFailed, m_encoder.lastError());
        m_width = frame.width;
        m_height = frame.height;

        m_outVideo = avformat_new_stream(m_output, nullptr);
        if (!m_outVideo || avcodec_parameters_copy(m_outVideo->codecpar, m_encoder.parameters()) < 0)
            return fatal(TranscodeStatus::WriteFailed, "cannot add the video stream");
        m_outVideo->codecpar->codec_tag = 0;
        m_outVideo->time_base = video->time_base;
        m_outVideo->sample_aspect_ratio = aspect;
        std::size_t matrixSize = 0;
        if (const std::uint8_t *matrix = av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
            matrix && matrixSize > 0) {
            std::uint8_t *copy = av_stream_new_side_data(m_outVideo, AV_PKT_DATA_DISPLAYMATRIX, matrixSize);
            if (!copy)
                return fatal(TranscodeStatus::WriteFailed, "cannot add the video stream");
            std::memcpy(copy, matrix, matrixSize);
        }

        if (!m_carrier.addStreams(m_source.format, m_output))
            return fatal(TranscodeStatus::Unsupported, m_carrier.lastError());
        if (!m_verifier.open(m_encoder.parameters(), config.timeBase, m_startPts))
            return end(AttemptOutcome::RungFailed, m_verifier.lastError());
        if (avio_open(&m_output->pb, m_workingPath.c_str(), AVIO_FLAG_WRITE) < 0
            || avformat_write_header(m_output, nullptr) < 0)
            return fatal(TranscodeStatus::WriteFailed, "cannot write " + fileName(m_workingPath));
        m_headerWritten = true;
        m_attempt.videoStreamIndex = m_outVideo->index;
        return true;
    }

    bool verification(VerifyResult result)
    {
        switch (result) {
        case Clean:
            return true;
        case BelowThreshold: {
            const PlanePsnr worst = m_verifier.worst();
            m_attempt.worstY = worst.y;
            m_attempt.worstU = worst.u;
            m_attempt.worstV = worst.v;
            m_attempt.worstAtUs = sinceStartUs(m_verifier.worstPts());
            return end(AttemptOutcome::QualityMiss, m_verifier.lastError());
        }
        case TagsDiffer:
            return end(AttemptOutcome::TagsMismatch, m_verifier.lastError());
        case Failed:
            break;
        }
        return end(AttemptOutcome::RungFailed, m_verifier.lastError());
    }

    bool packetsOut()
    {
        bool goOn = true;
        for (OwnedPacket &packet : m_encoded) {
            goOn = verification(m_verifier.feed(packet.get(), m_options.minPsnrDb));
            if (!goOn)
                break;
            av_packet_rescale_ts(packet.get(), m_source.video->time_base, m_outVideo->time_base);
            packet->stream_index = m_outVideo->index;
            m_attempt.videoPts.push_back(packet->pts);
            if (av_interleaved_write_frame(m_output, packet.get()) < 0) {
                goOn = fatal(TranscodeStatus::WriteFailed, "video write failed");
                break;
            }
        }
        m_encoded.clear();
        return goOn;
    }

    void endOfInput()
    {
        avcodec_send_packet(m_decoder, nullptr);
        if (!pictures())
            return;
        if (!m_headerWritten) {
            fatal(TranscodeStatus::DecodeFailed, "no video frame decoded");
            return;
        }
        if (!pushHeld())
            return;
        if (!m_encoder.finish(&m_encoded)) {
            end(AttemptOutcome::RungFailed, m_encoder.lastError());
            return;
        }
        if (!packetsOut() || !verification(m_verifier.finish(m_options.minPsnrDb)))
            return;
        if (!m_carrier.finish(m_output)) {
            carrierFailed();
            return;
        }
        if (av_write_trailer(m_output) < 0) {
            fatal(TranscodeStatus::WriteFailed, "cannot finish " + fileName(m_workingPath));
            return;
        }
        const PlanePsnr worst = m_verifier.worst();
        m_attempt.worstY = worst.y;
        m_attempt.worstU = worst.u;
        m_attempt.worstV = worst.v;
        m_attempt.worstAtUs = sinceStartUs(m_verifier.worstPts());
        m_attempt.audio = m_carrier.streams();
        m_attempt.audioSummary = m_carrier.summary();
        m_attempt.outcome = AttemptOutcome::Passed;
        m_attempt.status = TranscodeStatus::Ok;
        m_attempt.message.clear();
    }

    const std::string &m_workingPath;
    const std::string &m_rung;
    const Rate m_rate;
    const int m_number;
    const TranscodeOptions &m_options;

    Source m_source;
    AVCodecContext *m_decoder = nullptr;
    AVFormatContext *m_output = nullptr;
    AVStream *m_outVideo = nullptr;
    AVFrame *m_picture = nullptr;
    FileVideoEncoder m_encoder;
    FrameVerifier m_verifier;
    ReferenceSource m_reference;
    AudioCarrier m_carrier;
    std::vector<OwnedPacket> m_encoded;
    std::vector<OwnedPacket> m_held;
    std::int64_t m_startPts = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_headerWritten = false;
    Attempt m_attempt;
};

} // namespace

Source::~Source()
{
    if (format)
        avformat_close_input(&format);
}

TranscodeStatus openSource(const std::string &path, Source &source, std::string *error)
{
    auto failed = [error](TranscodeStatus status, std::string text) {
        if (error)
            *error = std::move(text);
        return status;
    };
    if (source.format)
        avformat_close_input(&source.format);
    const int opened = avformat_open_input(&source.format, path.c_str(), nullptr, nullptr);
    if (opened < 0)
        return failed(TranscodeStatus::OpenFailed, "cannot open the source: " + errString(opened));
    keepHardwareOnlyDecodersOutOfDiscovery(source.format);
    const int found = avformat_find_stream_info(source.format, nullptr);
    if (found < 0)
        return failed(TranscodeStatus::OpenFailed, "cannot read the source's streams: " + errString(found));
    fillHardwareOnlyStreamFormats(source.format);

    const int best = av_find_best_stream(source.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best < 0)
        return failed(TranscodeStatus::Unsupported, "the source has no video stream");
    source.videoIndex = best;
    source.video = source.format->streams[best];
    AVRational rate = source.video->avg_frame_rate;
    if (rate.num < 1 || rate.den < 1)
        rate = source.video->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = AVRational{25, 1};
    source.fpsNum = rate.num;
    source.fpsDen = rate.den;
    source.durationUs = source.format->duration < 0 ? 0 : source.format->duration;
    return TranscodeStatus::Ok;
}

Attempt runAttempt(const std::string &sourcePath, const std::string &workingPath, const std::string &rung,
                   const Rate &rate, int attemptNumber, const TranscodeOptions &options)
{
    AttemptRun run(workingPath, rung, rate, attemptNumber, options);
    return run.run(sourcePath);
}

std::string writtenFileProblem(const std::string &workingPath, const Attempt &attempt)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, workingPath.c_str(), nullptr, nullptr) < 0)
        return "the written file does not open";

    std::vector<std::int64_t> writtenVideo;
    std::vector<CarriedStream> writtenAudio;
    for (const CarriedStream &handed : attempt.audio) {
        CarriedStream fresh;
        fresh.sourceIndex = handed.sourceIndex;
        fresh.outputIndex = handed.outputIndex;
        fresh.decodedToPcm = handed.decodedToPcm;
        fresh.pcmPayload = handed.pcmPayload;
        writtenAudio.push_back(fresh);
    }
    AVPacket *packet = av_packet_alloc();
    while (packet && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == attempt.videoStreamIndex)
            writtenVideo.push_back(packet->pts);
        for (CarriedStream &stream : writtenAudio)
            if (packet->stream_index == stream.outputIndex)
                accountPacket(stream, *packet);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);

    std::vector<std::int64_t> expected = attempt.videoPts;
    std::sort(expected.begin(), expected.end());
    std::sort(writtenVideo.begin(), writtenVideo.end());
    // The track reads back from its own start (see sameAccount).
    if (fromFirst(writtenVideo) != fromFirst(expected))
        return "the written video has " + std::to_string(writtenVideo.size()) + " frames, not "
               + std::to_string(expected.size()) + ", or different timestamps";
    for (std::size_t number = 0; number < attempt.audio.size(); ++number)
        if (!sameAccount(attempt.audio[number], writtenAudio[number]))
            return "audio stream " + std::to_string(number + 1) + " was not written exactly";
    return {};
}

std::string rateText(const Rate &rate)
{
    char text[48];
    if (rate.quality > 0.0)
        std::snprintf(text, sizeof text, "quality %.2f", rate.quality);
    else
        std::snprintf(text, sizeof text, "%.1f Mbit/s", double(rate.bitrate) / 1'000'000.0);
    return text;
}

std::string fileName(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::filesystem::path utf8Path(const std::string &text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

} // namespace codec::detail
