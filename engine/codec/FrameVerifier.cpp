#include "engine/codec/FrameVerifier.h"

#include "engine/codec/HardwareOnlyCodecs.h"
#include "engine/codec/StreamInfo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <string>
#include <limits>
#include <utility>

namespace codec::detail {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Unspecified range is what a limited-range stream decodes to when the
// bitstream leaves it out; the two are the same picture.
int effectiveRange(int range)
{
    return range == AVCOL_RANGE_UNSPECIFIED ? AVCOL_RANGE_MPEG : range;
}

const char *nameOrUnknown(const char *name)
{
    return name ? name : "unknown";
}

} // namespace

FrameVerifier::FrameVerifier()
    : m_worstY(kInfinity), m_worstU(kInfinity), m_worstV(kInfinity)
{
}

FrameVerifier::~FrameVerifier()
{
    avcodec_free_context(&m_decoder);
    av_frame_free(&m_scratch);
}

VerifyResult FrameVerifier::fail(VerifyResult result, std::string text)
{
    m_lastError = std::move(text);
    return result;
}

bool FrameVerifier::open(const AVCodecParameters *encodedParameters, Rational timeBase, std::int64_t startPts)
{
    m_startPts = startPts == AV_NOPTS_VALUE ? 0 : startPts;
    m_timeBase = timeBase;
    if (!encodedParameters) {
        m_lastError = "no decoder for the encoded stream";
        return false;
    }
    if (codecNeedsHardware(encodedParameters->codec_id)) {
        m_lastError = "verifier refuses HEVC: it would decode in software";
        return false;
    }
    avcodec_free_context(&m_decoder);
    const AVCodec *decoder = avcodec_find_decoder(encodedParameters->codec_id);
    if (decoder)
        m_decoder = avcodec_alloc_context3(decoder);
    if (!decoder || !m_decoder || avcodec_parameters_to_context(m_decoder, encodedParameters) < 0) {
        avcodec_free_context(&m_decoder);
        m_lastError = "no decoder for the encoded stream";
        return false;
    }
    m_decoder->pkt_timebase = AVRational{timeBase.num, timeBase.den};
    // FFmpeg picks the thread count: one thread is too slow for full-size
    // copies, and frame threads still hand pictures out in order.
    m_decoder->thread_count = 0;
    const int opened = avcodec_open2(m_decoder, decoder, nullptr);
    if (opened < 0) {
        avcodec_free_context(&m_decoder);
        m_lastError = "verifier decoder: " + errString(opened);
        return false;
    }
    if (!m_scratch)
        m_scratch = av_frame_alloc();
    if (!m_scratch) {
        m_lastError = "frame allocation failed";
        return false;
    }
    return true;
}

void FrameVerifier::expect(OwnedFrame referenceFrame)
{
    if (referenceFrame)
        m_pending.push_back(std::move(referenceFrame));
}

VerifyResult FrameVerifier::feed(const AVPacket *packet, double threshold)
{
    if (!m_decoder)
        return fail(Failed, "verifier decode: the verifier is not open");
    const int sent = avcodec_send_packet(m_decoder, packet);
    if (sent < 0)
        return fail(Failed, "verifier decode: " + errString(sent));
    return drain(threshold);
}

VerifyResult FrameVerifier::drain(double threshold)
{
    if (!m_decoder || !m_scratch)
        return fail(Failed, "verifier decode: the verifier is not open");
    for (;;) {
        const int received = avcodec_receive_frame(m_decoder, m_scratch);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return Clean;
        if (received < 0)
            return fail(Failed, "verifier decode: " + errString(received));
        if (m_pending.empty()) {
            av_frame_unref(m_scratch);
            return fail(Failed, "the encoder produced more frames than it was given");
        }
        const OwnedFrame reference = std::move(m_pending.front());
        m_pending.pop_front();

        const std::int64_t decodedPts = m_scratch->best_effort_timestamp;
        if (decodedPts != reference->pts) {
            av_frame_unref(m_scratch);
            return fail(Failed, "output frame pts " + std::to_string(decodedPts) + " does not match reference pts "
                                    + std::to_string(reference->pts));
        }
        if (effectiveRange(m_scratch->color_range) != effectiveRange(reference->color_range)
            || m_scratch->colorspace != reference->colorspace) {
            std::string text = std::string("decoded tags ") + nameOrUnknown(av_color_range_name(m_scratch->color_range))
                               + "/" + nameOrUnknown(av_color_space_name(m_scratch->colorspace))
                               + " differ from the reference's "
                               + nameOrUnknown(av_color_range_name(reference->color_range)) + "/"
                               + nameOrUnknown(av_color_space_name(reference->colorspace));
            av_frame_unref(m_scratch);
            return fail(TagsDiffer, std::move(text));
        }

        const PlanePsnr psnr = planePsnr(*reference, *m_scratch);
        ++m_comparedCount;
        const double weakest = weakestValue(psnr);
        if (weakest < std::min({m_worstY, m_worstU, m_worstV}))
            m_worstPts = decodedPts;
        m_worstY = std::min(m_worstY, psnr.y);
        m_worstU = std::min(m_worstU, psnr.u);
        m_worstV = std::min(m_worstV, psnr.v);
        av_frame_unref(m_scratch);

        if (weakest < threshold) {
            const double seconds =
                (double(m_timeBase.num) / double(m_timeBase.den)) * double(reference->pts - m_startPts);
            return fail(BelowThreshold, describeWorst(psnr, seconds, threshold));
        }
    }
}

VerifyResult FrameVerifier::finish(double threshold)
{
    if (m_decoder)
        avcodec_send_packet(m_decoder, nullptr);
    const VerifyResult drained = drain(threshold);
    if (drained != Clean)
        return drained;
    if (!m_pending.empty())
        return fail(Failed, std::to_string(m_pending.size()) + " frames never came out of the encoder");
    return Clean;
}

} // namespace codec::detail
