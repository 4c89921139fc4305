#include "modules/video/runtime/SlotReaderFences.h"

namespace video::detail {

void SlotReaderFences::note(const void *reader, int slot, void *fence, std::uint64_t value)
{
    std::lock_guard lock(m_mutex);
    m_readers[reader][slot] = Wait{fence, value};
}

void SlotReaderFences::forget(const void *reader)
{
    std::lock_guard lock(m_mutex);
    m_readers.erase(reader);
}

int SlotReaderFences::readerCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_readers.size());
}

} // namespace video::detail
