#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace audioengine {

// The two device channels a bus plays on; -1 means not written anywhere.
struct ChannelPair
{
    int left = -1;
    int right = -1;

    friend bool operator==(const ChannelPair &, const ChannelPair &) = default;
};

// Which device channels each mixer input plays on. The control side edits a
// private copy and publishes it whole; the audio thread takes the newest
// table once per block through the same three-slot exchange the equaliser
// uses, so a block never mixes half of an old and half of a new table.
class alignas(64) ChannelMatrix
{
public:
    static constexpr int kMaxBuses = 32;
    using Table = std::array<ChannelPair, kMaxBuses>;

    // Bus i starts on channels (2i, 2i + 1) wrapped to the device's channel
    // count; the table is published at once.
    ChannelMatrix(int buses, int channels);

    ChannelMatrix(const ChannelMatrix &) = delete;
    ChannelMatrix &operator=(const ChannelMatrix &) = delete;

    int buses() const { return m_buses; }
    int channels() const { return m_channels; }

    // Control side. Edits change only the editing copy until publish().
    bool assignPair(int bus, int pair);
    bool assignChannels(int bus, int left, int right);
    void unassign(int bus);
    ChannelPair assignment(int bus) const;
    void publish();

    // Audio thread: the newest published table, without blocking.
    const Table &newestTable();

private:
    static constexpr std::uint32_t kFresh = 4;

    struct alignas(64) Slot
    {
        Table pairs;
    };

    int m_buses;
    int m_channels;
    Table m_editing;

    std::array<Slot, 3> m_slots;
    alignas(64) std::uint32_t m_writerSlot = 0;
    alignas(64) std::uint32_t m_readerSlot = 1;
    alignas(64) std::atomic<std::uint32_t> m_middle{2};
};

} // namespace audioengine
