#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace audioengine {

// One record of the engine's event ring, read by the facade's poll.
struct EngineEvent
{
    enum class Kind : std::int32_t {
        SourceFinished = 0,
        DecodeFailed = 1,
        DeviceOpenFailed = 2,
        DeviceLost = 3,
        BusFallback = 4,
        ExternalRateChanged = 5,
        LiveLeadIgnored = 6,
    };

    static constexpr std::size_t kTextBytes = 160;

    Kind kind = Kind::SourceFinished;
    // The source handle, 0 when the event is not about a source.
    std::uint32_t source = 0;
    // A device index for the device kinds, else -1.
    std::int32_t value = -1;
    char text[kTextBytes] = {};

    // Keeps at most kTextBytes - 1 bytes and terminates.
    void setText(std::string_view from);
    std::string_view textView() const;
};

} // namespace audioengine
