#pragma once

#include "engine/codec/FfmpegOwners.h"
#include "engine/codec/FileEncoderConfig.h"
#include "engine/codec/PlanePsnr.h"

#include <cstdint>
#include <deque>
#include <string>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

namespace codec::detail {

// What feed, drain and finish report.
enum VerifyResult : int {
    Clean = 0,          // no failure so far
    BelowThreshold = 1, // a plane fell below the quality threshold
    TagsDiffer = 2,     // a decoded picture's colour tags differ from its reference
    Failed = 3,         // decoding failed, or the encoder gave more or fewer pictures
};

// Decodes every packet an encoder produces, in the order produced, pairs each
// decoded picture with the reference picture that went in, and stops at the
// first picture whose weakest plane falls below the threshold, whose
// timestamp or colour tags differ, or when the encoder gives back more or
// fewer pictures than it was given. Lives for one transcode attempt on its
// thread.
//
// Calling order: open once; for every picture expect() before the encoder is
// given it; feed() every packet the encoder returns; finish() after the
// encoder was flushed.
class FrameVerifier
{
public:
    FrameVerifier();
    ~FrameVerifier();
    FrameVerifier(const FrameVerifier &) = delete;
    FrameVerifier &operator=(const FrameVerifier &) = delete;

    // Opens a decoder for the encoded stream. `startPts` (FFmpeg's "no
    // timestamp" counts as 0) is subtracted before times are told in seconds.
    bool open(const AVCodecParameters *encodedParameters, Rational timeBase, std::int64_t startPts);

    // Takes the next reference picture, in the order pictures reach the encoder.
    void expect(OwnedFrame referenceFrame);

    // Sends one encoded packet and compares every picture that comes out.
    VerifyResult feed(const AVPacket *packet, double threshold);

    // Compares every picture the decoder has ready.
    VerifyResult drain(double threshold);

    // Flushes the decoder, compares the rest and checks no reference is left.
    VerifyResult finish(double threshold);

    // The running minimum of each plane; +infinity before any comparison.
    PlanePsnr worst() const { return {m_worstY, m_worstU, m_worstV}; }
    std::int64_t worstPts() const { return m_worstPts; }
    std::int64_t compared() const { return m_comparedCount; }
    std::int64_t pending() const { return std::int64_t(m_pending.size()); }
    const std::string &lastError() const { return m_lastError; }

private:
    VerifyResult fail(VerifyResult result, std::string text);

    AVCodecContext *m_decoder = nullptr;
    AVFrame *m_scratch = nullptr;
    std::deque<OwnedFrame> m_pending;
    double m_worstY;
    double m_worstU;
    double m_worstV;
    std::int64_t m_worstPts = 0;
    std::int64_t m_startPts = 0;
    Rational m_timeBase{1, 1};
    std::int64_t m_comparedCount = 0;
    std::string m_lastError;
};

} // namespace codec::detail
