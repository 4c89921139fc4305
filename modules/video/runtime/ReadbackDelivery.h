#pragma once

#include "engine/programimage/ProgramFrame.h"
#include "modules/video/runtime/ReadbackBuffers.h"

#include <QByteArray>
#include <QSize>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace video::detail {

// A finished readback on its way to the delivery thread.
struct PendingReadback
{
    QByteArray data;   // as read back
    std::int64_t stampNs = 0;
    QSize size;        // of the picture, as the kick was told
    programimage::PixelFormat format = programimage::PixelFormat::Rgba;
    // The rows arrived bottom first (an RGBA readback of a texture drawn on a
    // Y-up graphics API); the delivery copy puts the top row first.
    bool bottomRowFirst = false;
};

// The delivery thread of one readback lane: a mailbox one frame deep that
// always holds the newest finished readback, checked and handed to the
// callback as a ProgramFrame outside the lock, so a slow sink never blocks
// the render thread. The frame borrows the readback's own bytes (rows put
// top first in place where needed) instead of a copy; the array goes back
// to the lane's buffers when the frame is dropped.
class ReadbackDelivery
{
public:
    using Deliver = std::function<void(programimage::ProgramFrame)>;
    // Starts the delivery thread; may throw what std::thread throws.
    using ThreadStart = std::function<std::thread(std::function<void()>)>;

    // When the thread cannot start, one warning is logged and the delivery
    // stays stopped: it takes no readbacks and delivers nothing.
    explicit ReadbackDelivery(Deliver deliver, const ThreadStart &start = {});
    ~ReadbackDelivery();
    ReadbackDelivery(const ReadbackDelivery &) = delete;
    ReadbackDelivery &operator=(const ReadbackDelivery &) = delete;

    // Render thread: the newest readback replaces one still waiting.
    void offer(PendingReadback readback);

    // Ends the thread and waits for it; a waiting readback is discarded.
    // Idempotent; never from the delivery thread itself.
    void stop();

    bool running() const { return m_running; }
    // Where the lane's readbacks take their arrays and frames give them back.
    const std::shared_ptr<ReadbackBuffers> &buffers() const { return m_buffers; }
    // A readback waits in the mailbox.
    bool busy() const { return m_busy.load(std::memory_order_acquire); }
    std::int64_t droppedCount() const { return m_dropped.load(std::memory_order_relaxed); }

    // The byte count a readback of this size and format must have; 0 when
    // the size or format is unusable.
    static std::int64_t expectedBytes(const QSize &size, programimage::PixelFormat format);

private:
    void run();
    void deliver(PendingReadback readback);
    static void putTopRowFirst(QByteArray &data, std::size_t rowBytes, int rows);

    Deliver m_deliver;
    std::shared_ptr<ReadbackBuffers> m_buffers = std::make_shared<ReadbackBuffers>();
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<PendingReadback> m_pending;
    bool m_stopping = false;
    bool m_running = false;
    std::atomic<bool> m_busy{false};
    std::atomic<std::int64_t> m_dropped{0};
    std::thread m_thread;
};

} // namespace video::detail
