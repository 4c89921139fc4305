#pragma once

#include "engine/codec/DecodeDamage.h"
#include "engine/codec/Resampler.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVRational;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace rt {
class RingFanout;
}

namespace codec {

struct StreamInfo;

// Decodes the audio stream of a container that its owner demuxes, converts it
// to planar float at a fixed rate and channel count, and writes it into a
// fan-out of rings. What the rings cannot take yet waits in a backlog. One
// thread at a time.
//
// Damaged input plays on: a packet the codec refuses as damaged is counted
// and stepped over, and its duration is written as silence, so that what
// follows keeps its place in time. Only damage that does not end (see
// DecodeDamage) fails the decode.
class AudioStreamDecoder
{
public:
    AudioStreamDecoder();
    ~AudioStreamDecoder();

    AudioStreamDecoder(const AudioStreamDecoder &) = delete;
    AudioStreamDecoder &operator=(const AudioStreamDecoder &) = delete;

    // `formatContext` stays the owner's; it must outlive the open decoder.
    bool open(AVFormatContext *formatContext, const StreamInfo &stream, std::int32_t sampleRate,
              std::int32_t channels);
    bool decode(const AVPacket *packet, rt::RingFanout &fanout, std::uint64_t maxFrames);
    bool service(rt::RingFanout &fanout, std::uint64_t maxFrames);
    // End of stream: drains decoder and resampler. What does not fit stays
    // pending for service().
    bool finish(rt::RingFanout &fanout, std::uint64_t maxFrames);
    // After a seek: forgets everything decoded before it.
    void flush();
    // The next frame written is the one at media time `ns`.
    void discardBefore(std::int64_t ns);
    // How far before a seek target decoding must start so that the frames
    // from the target on come out as in a continuous decode.
    std::int64_t seekBackoffNs() const;
    std::uint64_t pendingFrames() const { return m_backlogFrames - m_backlogRead; }
    void dropPending();
    bool fits(const rt::RingFanout &fanout);
    bool receiveIntoBacklog();
    void close();

    bool isOpen() const { return m_open; }
    std::int32_t streamIndex() const { return m_streamIndex; }
    std::int32_t outputSampleRate() const { return m_outRate; }
    std::int32_t outputChannels() const { return m_outChannels; }
    std::int32_t inputSampleRate() const { return m_inputRate; }
    const std::string &sampleFormatName() const { return m_sampleFormatName; }
    const std::string &decoderName() const { return m_decoderName; }
    const std::string &lastError() const { return m_lastError; }
    std::uint64_t framesWritten() const { return m_framesWritten; }
    std::uint64_t framesDropped() const { return m_framesDropped; }
    // Packets stepped over as damaged since open.
    std::uint64_t skippedPackets() const { return m_damage.skipped(); }
    // Frames of silence put in place of those packets since open.
    std::uint64_t framesFilled() const { return m_framesFilled; }
    bool isDiscarding() const { return m_discarding; }

    // Set by the owner: that many of the next frames written become silence.
    std::uint64_t silenceFrames = 0;
    // Set by the owner: that many of the next backlog frames are passed over.
    std::uint64_t skipFrames = 0;

private:
    bool takeFrame();
    // `packet` is the one being decoded (null when none is): a refusal
    // fills its duration, once (`filled`); without one the codec's frame.
    bool receiveAll(const AVPacket *packet, bool &filled);
    bool stepOver(int code, const AVPacket *packet, bool &filled);
    std::int64_t gapDuration(const AVPacket *packet) const;
    void fillGap(std::int64_t pts, std::int64_t duration);
    AVRational streamTimeBase() const;
    bool passesDiscard();
    bool convertIntoBacklog(const AVFrame *frame);
    std::uint64_t writeBacklog(rt::RingFanout &fanout, std::uint64_t maxFrames);
    void emptyBacklog();

    AVFormatContext *m_formatContext = nullptr;
    AVCodecContext *m_codecContext = nullptr;
    Resampler m_resampler;
    AVFrame *m_frame = nullptr;
    std::int32_t m_streamIndex = -1;
    std::int32_t m_outRate = 0;
    std::int32_t m_outChannels = 0;
    bool m_open = false;
    std::vector<std::vector<float>> m_backlog;
    std::uint64_t m_backlogFrames = 0;
    std::uint64_t m_backlogRead = 0;
    std::uint64_t m_framesWritten = 0;
    std::uint64_t m_framesDropped = 0;
    bool m_discarding = false;
    std::int64_t m_discardPoint = 0;
    DecodeDamage m_damage;
    std::uint64_t m_framesFilled = 0;
    std::int32_t m_inputRate = 0;
    std::string m_sampleFormatName;
    std::string m_lastError;
    std::string m_decoderName;
    // Reused pointer table for writes into the fan-out.
    std::vector<const float *> m_writePlanes;
};

} // namespace codec
