#include "engine/videoengine/FanoutSink.h"

#include "engine/videoengine/FrameRefs.h"

#include <utility>

namespace videoengine {

FanoutSink::~FanoutSink()
{
    {
        std::lock_guard replay(m_replayMutex);
        m_lastFrame.reset();
    }
    releaseSinks();
}

void FanoutSink::push(codec::VideoFrameRef frame, std::int64_t ptsNs)
{
    if (!holdsPicture(frame))
        return;
    std::lock_guard replay(m_replayMutex);
    if (m_replayLast) {
        m_lastFrame = sharePicture(frame);
        m_lastStampNs = ptsNs;
    }
    deliver(std::move(frame), ptsNs, [](const codec::VideoFrameRef &picture) { return sharePicture(picture); });
}

void FanoutSink::flush()
{
    std::lock_guard replay(m_replayMutex);
    m_lastFrame.reset();
    forEachSinkLocked([](FrameSink &sink) { sink.flush(); });
}

std::int32_t FanoutSink::writableFrames() const
{
    return writableOfSinks();
}

bool FanoutSink::consuming() const
{
    return true;
}

void FanoutSink::setCapacity(int frames)
{
    std::int32_t current = m_capacity.load(std::memory_order_acquire);
    while (frames > current && !m_capacity.compare_exchange_weak(current, frames, std::memory_order_acq_rel)) {
    }
    forEachSinkLocked([frames](FrameSink &sink) { sink.setCapacity(frames); });
}

std::uint64_t FanoutSink::uploadFailures() const
{
    std::uint64_t sum = 0;
    forEachSinkLocked([&sum](FrameSink &sink) { sum += sink.uploadFailures(); });
    return sum;
}

bool FanoutSink::addSink(std::shared_ptr<FrameSink> sink)
{
    std::lock_guard replay(m_replayMutex);
    // Held here too: a detach racing this call must not free the sink before
    // its replay.
    const std::shared_ptr<FrameSink> added = sink;
    const bool ok = appendSink(std::move(sink), [this](FrameSink &fresh) {
        const std::int32_t capacity = m_capacity.load(std::memory_order_acquire);
        if (capacity > 0)
            fresh.setCapacity(capacity);
    });
    // Replayed outside the list mutex but under the replay mutex: no newer
    // push can reach the new sink before its replayed picture.
    if (ok && holdsPicture(m_lastFrame)) {
        codec::VideoFrameRef replayed = sharePicture(m_lastFrame);
        added->push(std::move(replayed), m_lastStampNs);
    }
    return ok;
}

void FanoutSink::setReplayLast(bool on)
{
    std::lock_guard replay(m_replayMutex);
    m_replayLast = on;
    if (!on)
        m_lastFrame.reset();
}

} // namespace videoengine
