#pragma once

#include "engine/timeline/PresentedSpan.h"
#include "engine/videoengine/FrameSink.h"
#include "engine/videoengine/PendingFrame.h"
#include "engine/videoengine/PresentationJournal.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace videoengine {

// The hand-over point between a video source and one renderer. The source
// pushes pictures stamped with their due time; the renderer reads a snapshot,
// picks the entry that is due and takes it by its token, which discards
// everything older. An interlaced picture is queued as its two fields but
// counts once against the depth. The presentation journal records what was
// taken. One mutex guards everything but the upload-failure counter.
class SourceFrameQueue final : public FrameSink
{
public:
    using NowFn = std::int64_t (*)();

    static constexpr std::int64_t kUnreadAfterNs = 250'000'000;

    struct Entry
    {
        std::uint64_t token = 0;
        std::uint64_t frameSequence = 0;
        std::uint8_t field = 0;
        std::int64_t presentNs = 0;
        codec::VideoFrameRef frame;
    };

    // A depth below 2 holds one picture. `now` is the steady clock the
    // queue measures reads with (tests step their own).
    explicit SourceFrameQueue(int depth, NowFn now = nullptr);
    ~SourceFrameQueue() override;

    SourceFrameQueue(const SourceFrameQueue &) = delete;
    SourceFrameQueue &operator=(const SourceFrameQueue &) = delete;

    void push(codec::VideoFrameRef frame, std::int64_t presentNs) override;
    void flush() override;
    std::int32_t writableFrames() const override;
    // False only when full and unread for 250 ms since it filled.
    bool consuming() const override;
    // Raises the depth; never lowers it and never trims.
    void setCapacity(int frames) override;
    std::uint64_t uploadFailures() const override;
    void noteUploadFailure();

    std::vector<PendingFrame> snapshot() const;
    // The entry's picture (empty when the token is not queued); it and every
    // older entry leave the queue.
    codec::VideoFrameRef takeForPresentation(std::uint64_t token);
    std::vector<timeline::PresentedSpan> drainPresentedSpans(std::int64_t nowNs);
    void closePresentedSpan(timeline::SpanEnd end);

    std::uint64_t flushCount() const;
    // -1 when nothing was taken since construction or the last flush.
    std::int64_t lastPresentedMediaPtsNs() const;
    // Pictures queued now.
    std::int32_t depth() const;
    std::int32_t maxDepth() const;
    // Trims the oldest pictures to fit, without counting them as drops.
    void setDepth(int frames);
    std::int32_t overflowDropCount() const;

private:
    std::int32_t pictureCountLocked() const;
    void dropOldestPictureLocked();
    std::int64_t nowNs() const;

    std::uint64_t m_nextSequence = 1;
    mutable std::mutex m_mutex;
    std::deque<Entry> m_entries; // oldest first
    std::int32_t m_depth = 1;
    std::uint64_t m_nextToken = 1;
    std::int32_t m_overflowDrops = 0;
    std::atomic<std::uint64_t> m_uploadFailures{0};
    mutable std::int64_t m_lastReadAtNs = 0;
    std::int64_t m_filledAtNs = 0;
    std::int64_t m_lastPresentedMediaPtsNs = -1;
    std::uint64_t m_flushCount = 0;
    PresentationJournal m_journal;
    NowFn m_now;
};

} // namespace videoengine
