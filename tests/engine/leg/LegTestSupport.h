#pragma once

#include "engine/audioengine/AudioEndpointSource.h"
#include "engine/clk/WallClock.h"
#include "engine/leg/OutputTransport.h"
#include "engine/programimage/ProgramFrame.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace legtest {

// A steady clock the test moves: every sleep jumps it to the wake-up time
// and then runs the test's hook on the sleeping thread, so a test can act
// "while the leg sleeps" without any real waiting.
class SteppedWallClock final : public clk::WallClock
{
public:
    explicit SteppedWallClock(std::int64_t startNs = 1'000'000'000'000) : m_now(startNs) {}

    std::int64_t nowNs() const override { return m_now.load(); }
    void sleepUntil(std::int64_t ns) const override
    {
        const std::int64_t jump = ns - m_now.load();
        std::int64_t largest = m_largestJump.load();
        while (jump > largest && !m_largestJump.compare_exchange_weak(largest, jump)) {
        }
        advanceTo(ns);
        m_sleeps.fetch_add(1);
        if (m_onSleep)
            m_onSleep(ns);
    }

    void advanceTo(std::int64_t ns) const
    {
        std::int64_t now = m_now.load();
        while (ns > now && !m_now.compare_exchange_weak(now, ns)) {
        }
    }
    void advance(std::int64_t ns) { m_now.fetch_add(ns); }
    std::int64_t sleeps() const { return m_sleeps.load(); }
    // The longest single sleep asked for.
    std::int64_t largestJumpNs() const { return m_largestJump.load(); }
    // Set before the sleeping thread starts.
    void onSleep(std::function<void(std::int64_t)> hook) { m_onSleep = std::move(hook); }

private:
    mutable std::atomic<std::int64_t> m_now;
    mutable std::atomic<std::int64_t> m_sleeps{0};
    mutable std::atomic<std::int64_t> m_largestJump{0};
    std::function<void(std::int64_t)> m_onSleep;
};

// A transport that writes down what it was handed. Its lists are reserved
// up front so that recording allocates nothing while a leg ticks.
class RecordingTransport final : public leg::OutputTransport
{
public:
    struct Video
    {
        const std::uint8_t *pixels = nullptr;
        std::int64_t stampNs = 0; // read from the picture's first bytes
        std::int32_t format = 0;
        int width = 0;
        int height = 0;
        int strideBytes = 0;
        std::int64_t rateNum = 0;
        std::int64_t rateDen = 0;
    };
    struct Audio
    {
        int channelCount = 0;
        int frames = 0;
        int sampleRate = 0;
        float first = 0.0f; // channel 0, sample 0
    };

    explicit RecordingTransport(leg::TransportCaps caps = {true, true, {60, 1}}, std::size_t reserve = 8192)
        : m_caps(caps)
    {
        videos.reserve(reserve);
        audios.reserve(reserve);
    }

    bool open() override { return true; }
    void close() override {}
    leg::TransportCaps caps() const override { return m_caps; }
    bool wantsFrames() const override
    {
        asks.fetch_add(1);
        return receivers.load();
    }
    bool sendVideo(const leg::VideoSubmission &s) override
    {
        Video v{s.pixels, 0, s.format, s.width, s.height, s.strideBytes, s.frameRateNum, s.frameRateDen};
        if (s.pixels)
            std::memcpy(&v.stampNs, s.pixels, sizeof v.stampNs);
        if (videos.size() < videos.capacity())
            videos.push_back(v);
        return true;
    }
    bool sendAudio(const leg::AudioSubmission &s) override
    {
        Audio a{s.channelCount, s.frames, s.sampleRate, s.frames > 0 ? s.channels[0][0] : 0.0f};
        if (audios.size() < audios.capacity())
            audios.push_back(a);
        audioFrames.fetch_add(s.frames);
        if (onAudio)
            onAudio();
        return true;
    }

    // Runs on the leg thread after each audio send; set before it starts.
    std::function<void()> onAudio;
    std::atomic<bool> receivers{true};
    mutable std::atomic<int> asks{0};
    std::atomic<std::int64_t> audioFrames{0};
    std::vector<Video> videos;
    std::vector<Audio> audios;

private:
    leg::TransportCaps m_caps;
};

// An endpoint that answers every render with the span's start as sample
// value (so a test sees which span was asked for) and records the spans.
class SpanSource final : public audioengine::AudioEndpointSource
{
public:
    explicit SpanSource(int channels = 2, std::size_t reserve = 8192) : m_channels(channels)
    {
        spans.reserve(reserve);
    }

    bool renderEndpoint(audioengine::EndpointHandle, clk::MediaSpan span, float *out, int frames) override
    {
        if (spans.size() < spans.capacity())
            spans.push_back(span);
        for (int i = 0; i < frames * m_channels; ++i)
            out[i] = static_cast<float>(i % m_channels + 1);
        return true;
    }
    int endpointChannels(audioengine::EndpointHandle) override { return m_channels; }

    std::vector<clk::MediaSpan> spans;

private:
    int m_channels;
};

// A program picture whose first eight bytes carry its stamp.
inline programimage::ProgramFrame stampedFrame(std::int64_t stampNs, programimage::PixelFormat format =
                                                                         programimage::PixelFormat::Rgba,
                                               int width = 16, int height = 2)
{
    programimage::ProgramFrame frame;
    frame.byteCount = 64;
    frame.pixels = std::make_unique<std::uint8_t[]>(frame.byteCount);
    std::memcpy(frame.pixels.get(), &stampNs, sizeof stampNs);
    frame.width = width;
    frame.height = height;
    frame.stampNs = stampNs;
    frame.format = format;
    return frame;
}

} // namespace legtest
