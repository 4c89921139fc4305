#include "modules/video/runtime/ReadbackBuffers.h"

#include <new>
#include <utility>

namespace video::detail {

namespace {

// Holds a lent array for as long as a frame's pixels point into it.
class Loan final : public programimage::PixelOwner
{
public:
    Loan(QByteArray bytes, std::shared_ptr<ReadbackBuffers> home)
        : m_bytes(std::move(bytes))
        , m_home(std::move(home))
    {
    }

    ~Loan() override
    {
        if (m_home)
            m_home->giveBack(std::move(m_bytes));
    }

    std::uint8_t *data() { return reinterpret_cast<std::uint8_t *>(m_bytes.data()); }

private:
    QByteArray m_bytes;
    std::shared_ptr<ReadbackBuffers> m_home;
};

} // namespace

QByteArray ReadbackBuffers::take()
{
    for (Spare &spare : m_spares) {
        int expected = Full;
        if (!spare.state.compare_exchange_strong(expected, Busy, std::memory_order_acquire))
            continue;
        QByteArray bytes = std::move(spare.bytes);
        spare.bytes = QByteArray();
        spare.state.store(Empty, std::memory_order_release);
        return bytes;
    }
    return QByteArray();
}

void ReadbackBuffers::giveBack(QByteArray bytes)
{
    if (bytes.capacity() == 0 || !bytes.isDetached())
        return;
    for (Spare &spare : m_spares) {
        int expected = Empty;
        if (!spare.state.compare_exchange_strong(expected, Busy, std::memory_order_acquire))
            continue;
        spare.bytes = std::move(bytes);
        spare.state.store(Full, std::memory_order_release);
        return;
    }
}

programimage::Pixels ReadbackBuffers::lend(QByteArray bytes)
{
    if (bytes.isEmpty())
        return {};
    // Unshared before the address is taken, so no write through another
    // copy of the array can reach the frame.
    bytes.detach();
    std::unique_ptr<Loan> loan(new (std::nothrow) Loan(std::move(bytes), weak_from_this().lock()));
    if (!loan)
        return {};
    std::uint8_t *pixels = loan->data();
    return programimage::Pixels(pixels, programimage::PixelRelease(std::move(loan)));
}

int ReadbackBuffers::spareCount() const
{
    int count = 0;
    for (const Spare &spare : m_spares)
        count += spare.state.load(std::memory_order_acquire) == Full ? 1 : 0;
    return count;
}

} // namespace video::detail
