#pragma once

#include <cstdint>
#include <string>

// Facts about graphics adapters and the choice among them. Plain data: the
// decision and the platform layer live in their own files.
namespace gpu {

// Locally unique id of an adapter.
struct AdapterLuid
{
    std::uint32_t lowPart = 0;
    std::int32_t highPart = 0;

    bool operator==(const AdapterLuid &) const = default;
};

struct GpuAdapter
{
    std::string name;                       // UTF-8 description
    AdapterLuid luid;
    std::int32_t index = 0;                 // enumeration index, what HVX_GPU_ADAPTER names
    std::uint64_t dedicatedVideoMemory = 0; // bytes
    bool highPerformance = false;           // the platform's high-performance preference
    std::uint32_t vendorId = 0;
    bool integrated = false;
    std::string driverVersion;              // as formatDriverVersion writes it
};

enum class GpuSelectionSource : int {
    Environment = 0,
    Saved = 1,
    HighPerformance = 2,
    DiscreteOverride = 3,
    Default = 4,
};

// "environment", "saved", "high-performance", "discrete-override" or
// "default" (also for any value outside the enumeration).
std::string toString(GpuSelectionSource source);

struct GpuSelection
{
    GpuAdapter adapter;
    GpuSelectionSource source = GpuSelectionSource::Default;
};

// What the platform reports after the shared video device was removed.
struct DeviceRemoval
{
    std::string reason;
    bool diagnosticsAttached = false;
    std::string diagnosticsText;
};

struct VideoMemory
{
    std::uint64_t budgetBytes = 0;
    std::uint64_t usedBytes = 0;
};

} // namespace gpu
