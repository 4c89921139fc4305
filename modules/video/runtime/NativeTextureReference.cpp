#include "modules/video/runtime/NativeTextureReference.h"

#include <atomic>
#include <utility>

namespace {
std::atomic<int> gLiveTextureReferences{0};
}

NativeTextureReference NativeTextureReference::retain(std::uint64_t)
{
    return {};
}

NativeTextureReference::NativeTextureReference(const NativeTextureReference &other) : m_handle(other.m_handle)
{
    if (m_handle != 0)
        gLiveTextureReferences.fetch_add(1);
}

NativeTextureReference &NativeTextureReference::operator=(const NativeTextureReference &other)
{
    if (other.m_handle != 0)
        gLiveTextureReferences.fetch_add(1);
    if (m_handle != 0)
        gLiveTextureReferences.fetch_sub(1);
    m_handle = other.m_handle;
    return *this;
}

NativeTextureReference::NativeTextureReference(NativeTextureReference &&other) noexcept
    : m_handle(std::exchange(other.m_handle, 0))
{
}

NativeTextureReference &NativeTextureReference::operator=(NativeTextureReference &&other) noexcept
{
    if (this == &other)
        return *this;
    if (m_handle != 0)
        gLiveTextureReferences.fetch_sub(1);
    m_handle = std::exchange(other.m_handle, 0);
    return *this;
}

NativeTextureReference::~NativeTextureReference()
{
    if (m_handle != 0)
        gLiveTextureReferences.fetch_sub(1);
}

int NativeTextureReference::debugLiveCount()
{
    return gLiveTextureReferences.load();
}
