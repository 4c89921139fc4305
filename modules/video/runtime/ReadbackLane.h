#pragma once

#include "modules/video/runtime/ReadbackDelivery.h"

#include <QtGui/private/qrhi_p.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace video::detail {

// Turns a texture, as drawn in the frame being recorded, into CPU frames
// without ever stalling the render thread: asynchronous readbacks, at most
// three in flight, each finished one handed to the lane's delivery thread.
// A kick is refused while a delivered frame still waits for that thread, and
// a readback finishing while one waits replaces it; both are counted.
class ReadbackLane
{
public:
    explicit ReadbackLane(ReadbackDelivery::Deliver deliver, const ReadbackDelivery::ThreadStart &start = {});
    ~ReadbackLane();
    ReadbackLane(const ReadbackLane &) = delete;
    ReadbackLane &operator=(const ReadbackLane &) = delete;

    // The delivery holds no undelivered frame and the next slot is free.
    bool canKick() const;

    // Records a readback of the whole texture, delivered with this size,
    // format and stamp. `bottomRowFirst`: the texture was drawn on a Y-up
    // graphics API and is read back as RGBA, so its rows come bottom first.
    bool kick(QRhi *rhi, QRhiCommandBuffer *cb, QRhiTexture *texture, const QSize &size,
              programimage::PixelFormat format, std::int64_t stampNs, bool bottomRowFirst = false);

    // Readbacks still outstanding deliver nothing; the slots are free at once.
    void invalidateInFlight();
    // Every later completion is dropped; kicks are still recorded.
    void retire();
    // Retires and ends the delivery thread.
    void stop();

    std::int64_t droppedCount() const;
    std::int64_t kickCount() const { return m_kicks.load(std::memory_order_relaxed); }
    std::int64_t skippedForDeliveryCount() const { return m_skippedForDelivery.load(std::memory_order_relaxed); }

private:
    // One readback the graphics layer fills. It must outlive its completion,
    // so one invalidated while outstanding is kept aside, not reused.
    struct Readback
    {
        QRhiReadbackResult result;
        bool done = false;
    };

    struct Slot
    {
        std::unique_ptr<Readback> readback = std::make_unique<Readback>();
        bool free = true;
    };

    void complete(int slot, Readback *readback, QSize size, programimage::PixelFormat format, std::int64_t stampNs,
                  std::int64_t epoch, bool bottomRowFirst);
    void recycle(QByteArray data);
    // OpenGL with Mesa's pack-invert flag: sets it for the next readback.
    bool beginTopRowFirst(QRhi *rhi, QRhiCommandBuffer *cb);
    // Runs the readback recorded since and clears the flag.
    void endTopRowFirst(QRhiCommandBuffer *cb);

    enum class PackInvert { Unknown, Present, Missing };

    std::array<Slot, 3> m_slots;
    PackInvert m_packInvert = PackInvert::Unknown;
    std::vector<std::unique_ptr<Readback>> m_orphans;
    int m_next = 0;
    std::int64_t m_epoch = 0;
    std::atomic<bool> m_retired{false};
    std::atomic<std::int64_t> m_skippedForDelivery{0};
    std::atomic<std::int64_t> m_kicks{0};
    std::unique_ptr<ReadbackDelivery> m_delivery;
};

} // namespace video::detail
