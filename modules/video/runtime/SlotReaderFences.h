#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace video::detail {

// Who reads which ring slot, and the fence value at which each read is done.
// Bookkeeping only: the render loop never waits on these fences.
class SlotReaderFences
{
public:
    struct Wait
    {
        void *fence = nullptr;
        std::uint64_t value = 0;
    };

    void note(const void *reader, int slot, void *fence, std::uint64_t value);
    void forget(const void *reader);
    int readerCount() const;

private:
    mutable std::mutex m_mutex;
    std::map<const void *, std::map<int, Wait>> m_readers;
};

} // namespace video::detail
