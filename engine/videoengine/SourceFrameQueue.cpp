#include "engine/videoengine/SourceFrameQueue.h"

#include "engine/rt/SteadyClock.h"
#include "engine/videoengine/FrameRefs.h"

#include <algorithm>
#include <utility>

namespace videoengine {

SourceFrameQueue::SourceFrameQueue(int depth, NowFn now)
    : m_depth(std::max(depth, 1)), m_now(now ? now : &rt::steadyNowNs)
{
}

SourceFrameQueue::~SourceFrameQueue()
{
    flush();
}

std::int64_t SourceFrameQueue::nowNs() const
{
    return m_now();
}

std::int32_t SourceFrameQueue::pictureCountLocked() const
{
    std::int32_t count = 0;
    std::uint64_t previous = 0;
    for (const Entry &entry : m_entries) {
        if (count == 0 || entry.frameSequence != previous)
            ++count;
        previous = entry.frameSequence;
    }
    return count;
}

void SourceFrameQueue::dropOldestPictureLocked()
{
    if (m_entries.empty())
        return;
    const std::uint64_t sequence = m_entries.front().frameSequence;
    while (!m_entries.empty() && m_entries.front().frameSequence == sequence)
        m_entries.pop_front();
}

void SourceFrameQueue::push(codec::VideoFrameRef frame, std::int64_t presentNs)
{
    if (!holdsPicture(frame))
        return;
    const bool interlaced =
        frame.fieldScan.mode != codec::FieldScan::Mode::None && frame.fieldScan.fieldDurationNs > 0;
    // The second field's reference is taken before the lock.
    codec::VideoFrameRef second;
    if (interlaced)
        second = sharePicture(frame);
    const std::int64_t fieldDurationNs = frame.fieldScan.fieldDurationNs;

    std::lock_guard lock(m_mutex);
    const std::int32_t before = pictureCountLocked();
    const std::uint64_t sequence = m_nextSequence++;
    if (interlaced && holdsPicture(second)) {
        m_entries.push_back(Entry{m_nextToken++, sequence, 1, presentNs, std::move(frame)});
        m_entries.push_back(Entry{m_nextToken++, sequence, 2, presentNs + fieldDurationNs, std::move(second)});
    } else {
        m_entries.push_back(Entry{m_nextToken++, sequence, 0, presentNs, std::move(frame)});
    }
    std::int32_t count = before + 1;
    while (count > m_depth) {
        dropOldestPictureLocked();
        ++m_overflowDrops;
        --count;
    }
    if (before < m_depth && count >= m_depth)
        m_filledAtNs = nowNs();
}

void SourceFrameQueue::flush()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    ++m_flushCount;
    m_journal.close(timeline::SpanEnd::Flushed);
    m_lastPresentedMediaPtsNs = -1;
}

std::int32_t SourceFrameQueue::writableFrames() const
{
    std::lock_guard lock(m_mutex);
    return std::max(m_depth - pictureCountLocked(), 0);
}

bool SourceFrameQueue::consuming() const
{
    std::lock_guard lock(m_mutex);
    if (pictureCountLocked() < m_depth)
        return true;
    return nowNs() - std::max(m_lastReadAtNs, m_filledAtNs) < kUnreadAfterNs;
}

void SourceFrameQueue::setCapacity(int frames)
{
    std::lock_guard lock(m_mutex);
    m_depth = std::max(m_depth, frames);
}

std::uint64_t SourceFrameQueue::uploadFailures() const
{
    return m_uploadFailures.load(std::memory_order_relaxed);
}

void SourceFrameQueue::noteUploadFailure()
{
    m_uploadFailures.fetch_add(1, std::memory_order_relaxed);
}

std::vector<PendingFrame> SourceFrameQueue::snapshot() const
{
    std::lock_guard lock(m_mutex);
    m_lastReadAtNs = nowNs();
    std::vector<PendingFrame> pending;
    pending.reserve(m_entries.size());
    for (const Entry &entry : m_entries)
        pending.push_back(PendingFrame{entry.token, entry.presentNs, entry.field, entry.frameSequence});
    return pending;
}

codec::VideoFrameRef SourceFrameQueue::takeForPresentation(std::uint64_t token)
{
    std::lock_guard lock(m_mutex);
    m_lastReadAtNs = nowNs();
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [token](const Entry &entry) { return entry.token == token; });
    if (found == m_entries.end())
        return {};
    codec::VideoFrameRef taken = std::move(found->frame);
    m_lastPresentedMediaPtsNs = taken.presentationNs;
    m_journal.onTake(found->frameSequence, taken.presentationNs, found->presentNs);
    m_entries.erase(m_entries.begin(), found + 1);
    return taken;
}

std::vector<timeline::PresentedSpan> SourceFrameQueue::drainPresentedSpans(std::int64_t nowNs)
{
    std::lock_guard lock(m_mutex);
    return m_journal.drain(nowNs);
}

void SourceFrameQueue::closePresentedSpan(timeline::SpanEnd end)
{
    std::lock_guard lock(m_mutex);
    m_journal.close(end);
}

std::uint64_t SourceFrameQueue::flushCount() const
{
    std::lock_guard lock(m_mutex);
    return m_flushCount;
}

std::int64_t SourceFrameQueue::lastPresentedMediaPtsNs() const
{
    std::lock_guard lock(m_mutex);
    return m_lastPresentedMediaPtsNs;
}

std::int32_t SourceFrameQueue::depth() const
{
    std::lock_guard lock(m_mutex);
    return pictureCountLocked();
}

std::int32_t SourceFrameQueue::maxDepth() const
{
    std::lock_guard lock(m_mutex);
    return m_depth;
}

void SourceFrameQueue::setDepth(int frames)
{
    std::lock_guard lock(m_mutex);
    m_depth = std::max(frames, 1);
    std::int32_t count = pictureCountLocked();
    while (count > m_depth) {
        dropOldestPictureLocked();
        --count;
    }
}

std::int32_t SourceFrameQueue::overflowDropCount() const
{
    std::lock_guard lock(m_mutex);
    return m_overflowDrops;
}

} // namespace videoengine
