#include "modules/video/runtime/ReadbackLane.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <algorithm>

namespace video::detail {

namespace {

// Mesa's pixel-pack flag that makes glReadPixels write the top row first.
constexpr GLenum kPackInvert = 0x8758;

} // namespace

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
    // Where the graphics layer can read the rows top first, the delivery
    // has no second pass over the picture to make.
    const bool readTopFirst =
        bottomRowFirst && format == programimage::PixelFormat::Rgba && beginTopRowFirst(rhi, cb);
    const bool flip = bottomRowFirst && !readTopFirst;
    const std::int64_t epoch = m_epoch;
    readback->result.completed = [this, index, readback, size, format, stampNs, epoch, flip] {
        complete(index, readback, size, format, stampNs, epoch, flip);
    };

    QRhiResourceUpdateBatch *batch = rhi->nextResourceUpdateBatch();
    batch->readBackTexture(QRhiReadbackDescription(texture), &readback->result);
    cb->resourceUpdate(batch);
    if (readTopFirst)
        endTopRowFirst(cb);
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

bool ReadbackLane::beginTopRowFirst(QRhi *rhi, QRhiCommandBuffer *cb)
{
    if (m_packInvert == PackInvert::Missing || rhi->backend() != QRhi::OpenGLES2)
        return false;
    // Outside a pass, external commands run after everything recorded so
    // far; the readback recorded next runs with the flag set, and
    // endTopRowFirst clears it right after, before anything else reads.
    cb->beginExternal();
    QOpenGLContext *context = QOpenGLContext::currentContext();
    const bool present = context && context->hasExtension(QByteArrayLiteral("GL_MESA_pack_invert"));
    if (present)
        context->functions()->glPixelStorei(kPackInvert, GL_TRUE);
    cb->endExternal();
    m_packInvert = present ? PackInvert::Present : PackInvert::Missing;
    return present;
}

void ReadbackLane::endTopRowFirst(QRhiCommandBuffer *cb)
{
    cb->beginExternal();
    if (QOpenGLContext *context = QOpenGLContext::currentContext())
        context->functions()->glPixelStorei(kPackInvert, GL_FALSE);
    cb->endExternal();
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
