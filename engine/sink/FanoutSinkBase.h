#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace sink {

// The list half of a fan-out: the attached sinks, in the order they were
// added, each listed once, behind one mutex. Delivery copies the list and
// runs without the mutex, so a sink detached meanwhile stays alive until the
// delivery that copied it has ended, and attaching never waits for a push.
//
// `Sink` is a sink interface with push(Picture, int64), writableFrames() and
// consuming(); `Picture` is move-only.
template <typename Sink, typename Picture>
class FanoutSinkBase
{
public:
    using SinkPointer = std::shared_ptr<Sink>;

    // Detaches every entry that refers to the same sink object.
    void removeSink(const SinkPointer &sink)
    {
        std::lock_guard lock(m_listMutex);
        m_sinks.erase(std::remove_if(m_sinks.begin(), m_sinks.end(),
                                     [&](const SinkPointer &entry) { return entry.get() == sink.get(); }),
                      m_sinks.end());
    }

    std::size_t sinkCount() const
    {
        std::lock_guard lock(m_listMutex);
        return m_sinks.size();
    }

protected:
    FanoutSinkBase() = default;
    ~FanoutSinkBase() = default;
    FanoutSinkBase(const FanoutSinkBase &) = delete;
    FanoutSinkBase &operator=(const FanoutSinkBase &) = delete;

    // False for a null sink or one already listed. `onAdded` runs under the
    // list mutex once the sink is listed.
    template <typename OnAdded>
    bool appendSink(SinkPointer sink, OnAdded &&onAdded)
    {
        if (!sink)
            return false;
        std::lock_guard lock(m_listMutex);
        for (const SinkPointer &entry : m_sinks) {
            if (entry.get() == sink.get())
                return false;
        }
        m_sinks.push_back(std::move(sink));
        onAdded(*m_sinks.back());
        return true;
    }

    // Calls `fn(Sink&)` for every listed sink with the list mutex held.
    template <typename Fn>
    void forEachSinkLocked(Fn &&fn) const
    {
        std::lock_guard lock(m_listMutex);
        for (const SinkPointer &entry : m_sinks)
            fn(*entry);
    }

    // Every sink but the last gets `copy(picture)`; the last gets the picture
    // itself. All get the same stamp. With no sinks the picture is dropped.
    template <typename Copy>
    void deliver(Picture picture, std::int64_t stampNs, Copy &&copy)
    {
        Snapshot snapshot;
        {
            std::lock_guard lock(m_listMutex);
            snapshot.take(m_sinks);
        }
        const std::size_t count = snapshot.size();
        for (std::size_t i = 0; i + 1 < count; ++i)
            snapshot.at(i).push(copy(picture), stampNs);
        if (count > 0)
            snapshot.at(count - 1).push(std::move(picture), stampNs);
    }

    // A consuming sink paces the producer; with none consuming, the roomiest
    // sink does; with no sinks there is no room.
    std::int32_t writableOfSinks() const
    {
        std::lock_guard lock(m_listMutex);
        bool anyConsuming = false;
        std::int32_t smallestConsuming = 0;
        std::int32_t largest = 0;
        for (const SinkPointer &entry : m_sinks) {
            const std::int32_t writable = entry->writableFrames();
            largest = std::max(largest, writable);
            if (entry->consuming()) {
                smallestConsuming = anyConsuming ? std::min(smallestConsuming, writable) : writable;
                anyConsuming = true;
            }
        }
        return anyConsuming ? smallestConsuming : largest;
    }

    void releaseSinks()
    {
        std::lock_guard lock(m_listMutex);
        m_sinks.clear();
    }

    mutable std::mutex m_listMutex;
    std::vector<SinkPointer> m_sinks;

private:
    // A copy of the list without touching the heap for the usual handful of
    // sinks: a push must not allocate just to walk its sinks.
    class Snapshot
    {
    public:
        void take(const std::vector<SinkPointer> &sinks)
        {
            m_count = sinks.size();
            if (m_count <= m_inline.size())
                std::copy(sinks.begin(), sinks.end(), m_inline.begin());
            else
                m_overflow = sinks;
        }
        std::size_t size() const { return m_count; }
        Sink &at(std::size_t i) { return m_count <= m_inline.size() ? *m_inline[i] : *m_overflow[i]; }

    private:
        std::array<SinkPointer, 8> m_inline;
        std::vector<SinkPointer> m_overflow;
        std::size_t m_count = 0;
    };
};

} // namespace sink
