#pragma once

#include <cstdint>

struct SwsContext;

namespace codec {

// One libswscale context, kept for as long as requests carry the same key so
// that a running video converts without rebuilding it. A request with
// another key replaces it. Belongs to one thread at a time.
class SwsContextCache
{
public:
    // Source and destination size are always equal: conversions change the
    // format, never the size.
    struct Key
    {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t sourceFormat = -1;      // AVPixelFormat
        std::int32_t destinationFormat = -1; // AVPixelFormat
        std::int32_t colorSpace = 2;         // AVColorSpace of the source (2: unspecified)
        std::int32_t colorRange = 0;         // AVColorRange of the source (0: unspecified)
        bool fullRangeOutput = false;

        bool operator==(const Key &) const = default;
    };

    // The range conversion the cached context was set up with.
    enum RangeConversion : std::int32_t {
        NoRangeConversion = 0,
        FullToLimited = 1,
        LimitedToFull = 2,
    };

    SwsContextCache() = default;
    ~SwsContextCache();
    SwsContextCache(const SwsContextCache &) = delete;
    SwsContextCache &operator=(const SwsContextCache &) = delete;

    // The context for `key`, or null when none can be made (which also
    // empties the cache).
    SwsContext *acquire(const Key &key);

    const Key &key() const { return m_key; }
    std::int32_t rangeConversion() const { return m_rangeConversion; }
    std::int32_t createdCount() const { return m_createdCount; }
    bool hasContext() const { return m_context != nullptr; }

private:
    void release();

    SwsContext *m_context = nullptr;
    Key m_key{};
    std::int32_t m_rangeConversion = NoRangeConversion;
    std::int32_t m_createdCount = 0;
};

} // namespace codec
