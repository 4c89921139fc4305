#pragma once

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
// rate change: the live input does its own pacing. One thread at a time.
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

private:
    bool deliver(const Callback &callback);

    AVCodecContext *m_codecContext = nullptr;
    AVFrame *m_frame = nullptr;
    Resampler m_resampler;
    std::string m_lastError;
};

} // namespace codec
