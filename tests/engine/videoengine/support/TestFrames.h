#pragma once

#include "engine/codec/VideoFrameRef.h"
#include "engine/videoengine/FrameSink.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace videotest {

// A small grey 4:2:0 picture with real buffers, at media position
// `mediaNs`. A field duration above 0 marks it interlaced (adaptive).
codec::VideoFrameRef makeFrame(std::int64_t mediaNs, std::int64_t fieldDurationNs = 0);

// The same picture: both references share one buffer.
bool samePicture(const codec::VideoFrameRef &a, const codec::VideoFrameRef &b);

// A frame sink that records what reaches it and reports whatever room and
// reading state the test sets. Thread-safe.
class RecordingSink final : public videoengine::FrameSink
{
public:
    struct Push
    {
        std::int64_t ptsNs = 0;
        std::int64_t mediaNs = 0;
        std::int64_t timelineNs = 0;
        int frameNumber = -2; // from the picture's blocks when asked for; -1 white
    };

    explicit RecordingSink(std::int32_t writable = 8, bool consuming = true)
        : m_writable(writable), m_consuming(consuming)
    {
    }

    void push(codec::VideoFrameRef frame, std::int64_t ptsNs) override;
    void flush() override;
    std::int32_t writableFrames() const override;
    bool consuming() const override;
    void setCapacity(int frames) override;
    std::uint64_t uploadFailures() const override { return m_failures; }

    void setWritable(std::int32_t writable);
    void setReadFrameNumbers(bool on);
    void setFailures(std::uint64_t failures) { m_failures = failures; }

    std::vector<Push> pushes() const;
    std::vector<int> capacities() const;
    int flushes() const;

private:
    mutable std::mutex m_mutex;
    std::int32_t m_writable;
    bool m_consuming;
    bool m_readFrameNumbers = false;
    std::uint64_t m_failures = 0;
    std::vector<Push> m_pushes;
    std::vector<int> m_capacities;
    int m_flushes = 0;
};

} // namespace videotest
