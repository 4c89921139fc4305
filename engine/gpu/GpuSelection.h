#pragma once

#include "engine/gpu/GpuTypes.h"
#include "engine/gpu/NativeAdapters.h" // the shared video device belongs to the same start-up step

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The one adapter choice of the process: made once at start-up, before the
// graphics interface is set up, and readable from any thread afterwards.
namespace gpu {

// Chooses the adapter from HVX_GPU_ADAPTER, the saved choice and the
// adapters' properties. Only the first call decides; later calls log a
// warning and return the first result.
std::optional<GpuAdapter> selectGpuAdapter(std::optional<AdapterLuid> saved);

std::optional<GpuAdapter> selectedGpuAdapter();
std::optional<GpuSelection> gpuSelection();

// The platform's adapters in platform order (for the settings view).
std::vector<GpuAdapter> enumerateGpuAdapters();

namespace detail {

// The pure decision behind selectGpuAdapter. `environment` is the value of
// HVX_GPU_ADAPTER, none when unset.
std::optional<GpuSelection> resolveGpuAdapter(const std::vector<GpuAdapter> &adapters,
                                              std::optional<AdapterLuid> saved,
                                              const std::optional<std::string> &environment);

// The platform's own answer when it has one; otherwise an adapter with less
// than 1 GiB of dedicated memory counts as integrated.
bool classifyIntegrated(std::optional<bool> reported, std::uint64_t dedicatedBytes);

// The four 16-bit parts of a packed driver version, most significant first,
// as "a.b.c.d".
std::string formatDriverVersion(std::int64_t packed);

} // namespace detail
} // namespace gpu
