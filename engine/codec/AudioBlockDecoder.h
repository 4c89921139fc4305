#pragma once

#include "engine/codec/DecodeDamage.h"
#include "engine/codec/Resampler.h"

#include <cstdint>
#include <functional>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace codec {

struct StreamInfo;

// Decodes an audio stream packet by packet and hands every decoded block,
// as planar float at the stream's own rate, to a callback. No rings and no
// rate change: the live input does its own pacing. A packet the codec refuses
// as damaged is counted and stepped over (no block for it); only damage that
// does not end (see DecodeDamage) fails. One thread at a time.
class AudioBlockDecoder
{
public:
    // Valid only during the callback.
    struct Block
    {
        float *const *planes = nullptr; // one per channel; null without channels
        std::int32_t channels = 0;
        std::int32_t frames = 0;     // samples per channel
        std::int32_t sampleRate = 0; // the stream's own rate
        std::int64_t pts = 0;        // stream time base; AV_NOPTS_VALUE when unknown
    };
    using Callback = std::function<void(const Block &)>;

    AudioBlockDecoder();
    ~AudioBlockDecoder();

    AudioBlockDecoder(const AudioBlockDecoder &) = delete;
    AudioBlockDecoder &operator=(const AudioBlockDecoder &) = delete;

    bool open(AVFormatContext *formatContext, const StreamInfo &stream);
    // A null packet drains the decoder.
    bool decode(const AVPacket *packet, const Callback &callback);
    void close();

    bool isOpen() const { return m_codecContext != nullptr; }
    const std::string &lastError() const { return m_lastError; }
    // Packets stepped over as damaged since open.
    std::uint64_t skippedPackets() const { return m_damage.skipped(); }

private:
    bool deliver(const Callback &callback);
    bool stepOver(int code, const AVPacket *packet);
    std::int64_t durationNs(const AVPacket *packet) const;

    AVCodecContext *m_codecContext = nullptr;
    AVFrame *m_frame = nullptr;
    Resampler m_resampler;
    DecodeDamage m_damage;
    // The stream's time base, for the duration of a refused packet.
    std::int32_t m_timeBaseNum = 0;
    std::int32_t m_timeBaseDen = 1;
    std::string m_lastError;
};

} // namespace codec
