#include "engine/gpu/GpuTypes.h"

namespace gpu {

std::string toString(GpuSelectionSource source)
{
    switch (source) {
    case GpuSelectionSource::Environment:
        return "environment";
    case GpuSelectionSource::Saved:
        return "saved";
    case GpuSelectionSource::HighPerformance:
        return "high-performance";
    case GpuSelectionSource::DiscreteOverride:
        return "discrete-override";
    case GpuSelectionSource::Default:
        break;
    }
    return "default";
}

} // namespace gpu
