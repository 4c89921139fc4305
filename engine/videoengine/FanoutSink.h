#pragma once

#include "engine/sink/FanoutSinkBase.h"
#include "engine/videoengine/FrameSink.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace videoengine {

// One per video source: hands every decoded picture, by reference, to each
// attached sink (the renderers' queues, previews). It can keep the last
// picture and replay it to a sink that joins late, so a renderer attached to
// a paused or still source has something to show.
//
// Locks, always in this order: the replay mutex (pushes, replay, flushes),
// then the list mutex (the sink list). Each sink's push runs under the
// replay mutex, so a late joiner never sees pictures out of order.
class FanoutSink final : public FrameSink, public sink::FanoutSinkBase<FrameSink, codec::VideoFrameRef>
{
public:
    FanoutSink() = default;
    ~FanoutSink() override;

    void push(codec::VideoFrameRef frame, std::int64_t ptsNs) override;
    void flush() override;
    // Paced by the sinks that are read (see FanoutSinkBase).
    std::int32_t writableFrames() const override;
    // Always true: a fan-out never reports itself unread.
    bool consuming() const override;
    // Remembers the largest capacity ever asked (for later sinks) and passes
    // this request on to every attached sink.
    void setCapacity(int frames) override;
    std::uint64_t uploadFailures() const override;

    // False for a null sink or one already attached. A new sink gets the
    // remembered capacity and, with the replay on, the last picture.
    bool addSink(std::shared_ptr<FrameSink> sink);
    void setReplayLast(bool on);

    std::int32_t capacity() const { return m_capacity.load(std::memory_order_acquire); }

private:
    std::atomic<std::int32_t> m_capacity{0};
    std::mutex m_replayMutex;
    bool m_replayLast = false;
    codec::VideoFrameRef m_lastFrame;
    std::int64_t m_lastStampNs = 0;
};

} // namespace videoengine
