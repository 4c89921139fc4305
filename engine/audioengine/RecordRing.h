#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace audioengine {

// A fixed ring of N records from one producer thread to one consumer thread.
// The counters only grow, so full and empty never look alike; nothing
// allocates and neither side waits. Each counter sits on its own cache line.
template <typename Record, std::size_t N>
class RecordRing
{
    static_assert(N > 0 && (N & (N - 1)) == 0, "capacity must be a power of two");

public:
    static constexpr std::size_t kCapacity = N;

    // Producer: false when N records are unread.
    bool push(const Record &record)
    {
        const std::uint64_t write = m_write.load(std::memory_order_relaxed);
        if (write - m_read.load(std::memory_order_acquire) >= N)
            return false;
        m_records[write & (N - 1)] = record;
        m_write.store(write + 1, std::memory_order_seq_cst);
        return true;
    }

    bool full() const
    {
        return m_write.load(std::memory_order_relaxed) - m_read.load(std::memory_order_acquire) >= N;
    }

    // Consumer: takes the oldest record when its position is below `limit`.
    bool popBefore(Record &out, std::uint64_t limit)
    {
        const std::uint64_t read = m_read.load(std::memory_order_relaxed);
        if (read >= limit || read == m_write.load(std::memory_order_acquire))
            return false;
        out = m_records[read & (N - 1)];
        m_read.store(read + 1, std::memory_order_release);
        return true;
    }

    bool pop(Record &out) { return popBefore(out, UINT64_MAX); }

    // Consumer: forgets every unread record.
    void discardAll() { m_read.store(m_write.load(std::memory_order_acquire), std::memory_order_release); }

    std::uint64_t writeCount() const { return m_write.load(std::memory_order_seq_cst); }
    bool empty() const
    {
        return m_read.load(std::memory_order_acquire) == m_write.load(std::memory_order_acquire);
    }

private:
    std::array<Record, N> m_records{};
    alignas(64) std::atomic<std::uint64_t> m_write{0};
    alignas(64) std::atomic<std::uint64_t> m_read{0};
};

} // namespace audioengine
