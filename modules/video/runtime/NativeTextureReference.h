#pragma once

#include <cstdint>

// Keeps one reference-counted platform texture object alive while a reader
// uses it. Only Metal objects are counted; on this platform (OpenGL texture
// names) a reference always stays empty and the live count stays 0.
class NativeTextureReference
{
public:
    NativeTextureReference() = default;
    // Platforms with counted texture objects retain `handle` here; OpenGL
    // names are not counted, so the reference stays empty.
    static NativeTextureReference retain(std::uint64_t handle);
    NativeTextureReference(const NativeTextureReference &other);
    NativeTextureReference &operator=(const NativeTextureReference &other);
    NativeTextureReference(NativeTextureReference &&other) noexcept;
    NativeTextureReference &operator=(NativeTextureReference &&other) noexcept;
    ~NativeTextureReference();

    std::uint64_t handle() const { return m_handle; }
    bool isEmpty() const { return m_handle == 0; }

    static int debugLiveCount();

private:
    std::uint64_t m_handle = 0;
};
