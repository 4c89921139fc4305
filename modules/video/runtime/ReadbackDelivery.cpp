#include "modules/video/runtime/ReadbackDelivery.h"

#include "modules/video/runtime/VideoGpuLogging.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <exception>

namespace video::detail {

ReadbackDelivery::ReadbackDelivery(Deliver deliver, const ThreadStart &start)
    : m_deliver(std::move(deliver))
{
    // The lane is made on the render thread, where an escaping exception
    // would end the process: a lane without a thread stays silent instead.
    try {
        auto body = [this] { run(); };
        m_thread = start ? start(body) : std::thread(body);
        m_running = m_thread.joinable();
    } catch (const std::exception &error) {
        qCWarning(lcAvCompositor).noquote()
            << QStringLiteral("frame tap delivery thread could not start (%1) -- this tap delivers no frames")
                   .arg(QString::fromLocal8Bit(error.what()));
    }
    if (!m_running)
        m_stopping = true;
}

ReadbackDelivery::~ReadbackDelivery()
{
    stop();
}

void ReadbackDelivery::offer(PendingReadback readback)
{
    QByteArray replaced;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) {
            replaced = std::move(readback.data);
        } else {
            if (m_pending) {
                m_dropped.fetch_add(1, std::memory_order_relaxed);
                replaced = std::move(m_pending->data);
            }
            m_pending = std::move(readback);
            m_busy.store(true, std::memory_order_release);
        }
    }
    m_wake.notify_one();
    m_buffers->giveBack(std::move(replaced));
}

void ReadbackDelivery::stop()
{
    QByteArray discarded;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        if (m_pending)
            discarded = std::move(m_pending->data);
        m_pending.reset();
        m_busy.store(false, std::memory_order_release);
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    m_buffers->giveBack(std::move(discarded));
}

void ReadbackDelivery::run()
{
    for (;;) {
        PendingReadback readback;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || m_pending.has_value(); });
            if (m_stopping)
                return;
            readback = std::move(*m_pending);
            m_pending.reset();
            m_busy.store(false, std::memory_order_release);
        }
        deliver(std::move(readback));
    }
}

std::int64_t ReadbackDelivery::expectedBytes(const QSize &size, programimage::PixelFormat format)
{
    const std::int64_t width = size.width();
    const std::int64_t height = size.height();
    if (width < 1 || height < 1)
        return 0;
    switch (format) {
    case programimage::PixelFormat::Rgba:
        return height * 4 * width;
    case programimage::PixelFormat::Uyvy:
        return width % 2 == 0 ? height * 2 * width : 0;
    case programimage::PixelFormat::Planar420A:
    case programimage::PixelFormat::Planar420B: {
        if (width % 2 != 0 || height % 2 != 0)
            return 0;
        const std::int64_t stride = (width + 7) & ~std::int64_t(7);
        return stride * height * 3 / 2;
    }
    }
    return 0;
}

void ReadbackDelivery::deliver(PendingReadback readback)
{
    const std::int64_t expected = expectedBytes(readback.size, readback.format);
    if (expected == 0 || readback.data.size() != expected || !m_deliver) {
        m_buffers->giveBack(std::move(readback.data));
        return;
    }

    if (readback.bottomRowFirst && readback.format == programimage::PixelFormat::Rgba)
        putTopRowFirst(readback.data, std::size_t(readback.size.width()) * 4, readback.size.height());

    programimage::ProgramFrame frame;
    frame.pixels = m_buffers->lend(std::move(readback.data));
    if (!frame.pixels)
        return;
    frame.byteCount = std::uint64_t(expected);
    frame.width = readback.size.width();
    frame.height = readback.size.height();
    frame.stampNs = readback.stampNs;
    frame.format = readback.format;
    m_deliver(std::move(frame));
}

void ReadbackDelivery::putTopRowFirst(QByteArray &data, std::size_t rowBytes, int rows)
{
    // Swapped in place through a small buffer on the stack: one pass over
    // the picture, and nothing to allocate.
    char *bytes = data.data();
    char scratch[4096];
    for (int top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
        char *upper = bytes + std::size_t(top) * rowBytes;
        char *lower = bytes + std::size_t(bottom) * rowBytes;
        for (std::size_t done = 0; done < rowBytes; done += sizeof scratch) {
            const std::size_t length = std::min(sizeof scratch, rowBytes - done);
            std::memcpy(scratch, upper + done, length);
            std::memcpy(upper + done, lower + done, length);
            std::memcpy(lower + done, scratch, length);
        }
    }
}

} // namespace video::detail
