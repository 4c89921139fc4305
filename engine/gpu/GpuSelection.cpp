#include "engine/gpu/GpuSelection.h"

#include "engine/gpu/NativeAdapters.h"
#include "engine/logging/Log.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace gpu {
namespace {

constexpr const char *kTag = "gpu";
constexpr std::uint64_t kOneGiB = 1073741824ull;

struct SelectionState
{
    std::mutex mutex;
    std::optional<GpuSelection> selection;
    bool attempted = false;
};

SelectionState &state()
{
    static SelectionState s;
    return s;
}

// Decimal, whole text, optional leading minus; no blanks and no plus sign.
std::optional<std::int32_t> parseIndex(const std::string &text)
{
    std::int32_t value = 0;
    const char *begin = text.data();
    const char *end = begin + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

const GpuAdapter *largestDiscrete(const std::vector<GpuAdapter> &adapters)
{
    const GpuAdapter *best = nullptr;
    for (const GpuAdapter &adapter : adapters) {
        if (adapter.integrated)
            continue;
        // Strictly larger only, so a tie keeps the earlier adapter.
        if (!best || adapter.dedicatedVideoMemory > best->dedicatedVideoMemory)
            best = &adapter;
    }
    return best;
}

} // namespace

namespace detail {

std::optional<GpuSelection> resolveGpuAdapter(const std::vector<GpuAdapter> &adapters,
                                              std::optional<AdapterLuid> saved,
                                              const std::optional<std::string> &environment)
{
    if (adapters.empty())
        return std::nullopt;

    if (environment) {
        if (const auto index = parseIndex(*environment)) {
            for (const GpuAdapter &adapter : adapters) {
                if (adapter.index == *index) {
                    logging::logf(logging::Level::Info, kTag, "HVX_GPU_ADAPTER=%s selects \"%s\"",
                                  environment->c_str(), adapter.name.c_str());
                    return GpuSelection{adapter, GpuSelectionSource::Environment};
                }
            }
        }
        logging::logf(logging::Level::Warning, kTag, "HVX_GPU_ADAPTER=%s names no adapter; ignored",
                      environment->c_str());
    }

    if (saved) {
        for (const GpuAdapter &adapter : adapters) {
            if (adapter.luid == *saved) {
                logging::logf(logging::Level::Info, kTag, "the saved choice selects \"%s\"",
                              adapter.name.c_str());
                return GpuSelection{adapter, GpuSelectionSource::Saved};
            }
        }
        logging::logf(logging::Level::Warning, kTag, "the saved adapter no longer exists; ignored");
    }

    const GpuAdapter *preferred = nullptr;
    for (const GpuAdapter &adapter : adapters) {
        if (adapter.highPerformance) {
            preferred = &adapter;
            break;
        }
    }
    const GpuAdapter &candidate = preferred ? *preferred : adapters.front();

    if (candidate.integrated) {
        if (const GpuAdapter *discrete = largestDiscrete(adapters)) {
            logging::logf(logging::Level::Info, kTag,
                          "\"%s\" is integrated; the discrete \"%s\" is selected instead",
                          candidate.name.c_str(), discrete->name.c_str());
            return GpuSelection{*discrete, GpuSelectionSource::DiscreteOverride};
        }
    }

    if (!preferred) {
        logging::logf(logging::Level::Info, kTag, "default adapter \"%s\"", adapters.front().name.c_str());
        return GpuSelection{adapters.front(), GpuSelectionSource::Default};
    }
    logging::logf(logging::Level::Info, kTag, "high-performance preference selects \"%s\"",
                  preferred->name.c_str());
    return GpuSelection{*preferred, GpuSelectionSource::HighPerformance};
}

bool classifyIntegrated(std::optional<bool> reported, std::uint64_t dedicatedBytes)
{
    if (reported)
        return *reported;
    return dedicatedBytes < kOneGiB;
}

std::string formatDriverVersion(std::int64_t packed)
{
    const auto bits = static_cast<std::uint64_t>(packed);
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u",
                  static_cast<unsigned>((bits >> 48) & 0xFFFFu), static_cast<unsigned>((bits >> 32) & 0xFFFFu),
                  static_cast<unsigned>((bits >> 16) & 0xFFFFu), static_cast<unsigned>(bits & 0xFFFFu));
    return text;
}

} // namespace detail

std::optional<GpuAdapter> selectGpuAdapter(std::optional<AdapterLuid> saved)
{
    SelectionState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.attempted) {
        logging::logf(logging::Level::Warning, kTag, "selectGpuAdapter called again; the first selection stands");
    } else {
        s.attempted = true;
        const std::vector<GpuAdapter> adapters = detail::enumerateNativeAdapters();
        std::optional<std::string> environment;
        if (const char *value = std::getenv("HVX_GPU_ADAPTER"); value && *value)
            environment = std::string(value);
        s.selection = detail::resolveGpuAdapter(adapters, saved, environment);
    }
    if (!s.selection)
        return std::nullopt;
    return s.selection->adapter;
}

std::optional<GpuAdapter> selectedGpuAdapter()
{
    SelectionState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.selection)
        return std::nullopt;
    return s.selection->adapter;
}

std::optional<GpuSelection> gpuSelection()
{
    SelectionState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.selection;
}

std::vector<GpuAdapter> enumerateGpuAdapters()
{
    return detail::enumerateNativeAdapters();
}

} // namespace gpu
