#include "modules/video/runtime/ReadbackLane.h"

#include <algorithm>

namespace video::detail {

ReadbackLane::ReadbackLane(ReadbackDelivery::Deliver deliver, const ReadbackDelivery::ThreadStart &start)
    : m_delivery(std::make_unique<ReadbackDelivery>(std::move(deliver), start))
{
}

ReadbackLane::~ReadbackLane()
{
    m_retired.store(true, std::memory_order_release);
    m_delivery.reset();
}

bool ReadbackLane::canKick() const
{
    return m_delivery && m_delivery->running() && !m_delivery->busy() && m_slots[m_next].free;
}

bool ReadbackLane::kick(QRhi *rhi, QRhiCommandBuffer *cb, QRhiTexture *texture, const QSize &size,
                        programimage::PixelFormat format, std::int64_t stampNs, bool bottomRowFirst)
{
    if (!rhi || !cb || !texture || !m_delivery || !m_delivery->running())
        return false;
    if (m_delivery->busy()) {
        m_skippedForDelivery.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const int index = m_next;
    Slot &slot = m_slots[index];
    if (!slot.free)
        return false;

    m_orphans.erase(std::remove_if(m_orphans.begin(), m_orphans.end(),
                                   [](const std::unique_ptr<Readback> &orphan) { return orphan->done; }),
                    m_orphans.end());

    m_next = (m_next + 1) % int(m_slots.size());
    slot.free = false;
    Readback *readback = slot.readback.get();
    readback->done = false;
    // An array with the room already there: the readback writes into warm
    // pages instead of faulting in a fresh allocation every frame.
    readback->result.data = m_delivery->buffers()->take();
    const std::int64_t epoch = m_epoch;
    readback->result.completed = [this, index, readback, size, format, stampNs, epoch, bottomRowFirst] {
        complete(index, readback, size, format, stampNs, epoch, bottomRowFirst);
    };

    QRhiResourceUpdateBatch *batch = rhi->nextResourceUpdateBatch();
    batch->readBackTexture(QRhiReadbackDescription(texture), &readback->result);
    cb->resourceUpdate(batch);
    m_kicks.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void ReadbackLane::complete(int slot, Readback *readback, QSize size, programimage::PixelFormat format,
                            std::int64_t stampNs, std::int64_t epoch, bool bottomRowFirst)
{
    readback->done = true;
    QByteArray data = std::move(readback->result.data);
    readback->result.data = QByteArray();
    if (epoch != m_epoch) {
        recycle(std::move(data));
        return; // invalidated: the slot went back when it happened
    }
    m_slots[slot].free = true;
    if (m_retired.load(std::memory_order_acquire)) {
        recycle(std::move(data));
        return;
    }
    m_delivery->offer(PendingReadback{std::move(data), stampNs, size, format, bottomRowFirst});
}

void ReadbackLane::recycle(QByteArray data)
{
    if (m_delivery)
        m_delivery->buffers()->giveBack(std::move(data));
}

void ReadbackLane::invalidateInFlight()
{
    ++m_epoch;
    for (Slot &slot : m_slots) {
        if (!slot.free) {
            // The graphics layer still writes into it when it completes.
            m_orphans.push_back(std::move(slot.readback));
            slot.readback = std::make_unique<Readback>();
        }
        slot.free = true;
    }
}

void ReadbackLane::retire()
{
    m_retired.store(true, std::memory_order_release);
}

void ReadbackLane::stop()
{
    retire();
    if (m_delivery)
        m_delivery->stop();
}

std::int64_t ReadbackLane::droppedCount() const
{
    return m_delivery ? m_delivery->droppedCount() : 0;
}

} // namespace video::detail
