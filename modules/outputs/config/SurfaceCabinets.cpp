#include "modules/outputs/config/SurfaceCabinets.h"

#include "modules/outputs/models/WideMeasure.h"

#include <algorithm>
#include <cstdint>

namespace {

bool endsWithRun(const SurfaceGeometry &geometry)
{
    return !geometry.sections.isEmpty() && isUnassignedRun(geometry.sections.constLast());
}

} // namespace

int assignedSectionCount(const SurfaceGeometry &geometry)
{
    const int count = int(geometry.sections.size());
    return endsWithRun(geometry) ? count - 1 : count;
}

SurfaceGeometry assignedGeometry(const SurfaceGeometry &geometry)
{
    SurfaceGeometry copy = geometry;
    copy.sections.resize(assignedSectionCount(geometry));
    return copy;
}

int cabinetsWide(const SurfaceGeometry &geometry)
{
    return geometry.lengthCabinets();
}

int cabinetsHigh(const SurfaceGeometry &geometry)
{
    if (endsWithRun(geometry))
        return geometry.sections.constLast().tilesHigh;
    int tallest = 1;
    for (const SurfaceSection &section : geometry.sections)
        tallest = std::max(tallest, section.tilesHigh);
    return tallest;
}

int cabinetCount(const SurfaceGeometry &geometry)
{
    std::int64_t count = 0;
    for (const SurfaceSection &section : geometry.sections)
        count += std::int64_t{std::max(section.tilesWide, 0)} * std::max(section.tilesHigh, 1);
    return wide::saturate(count);
}

void setSurfaceCabinets(SurfaceGeometry &geometry, int wide, int high)
{
    if (endsWithRun(geometry))
        geometry.sections.removeLast();
    std::int64_t assigned = 0;
    int tallest = 0;
    for (const SurfaceSection &section : std::as_const(geometry.sections)) {
        assigned += section.tilesWide;
        tallest = std::max(tallest, section.tilesHigh);
    }
    const std::int64_t remaining = std::int64_t{wide} - assigned;
    const int height = std::max({high, 1, tallest});
    if (remaining <= 0 && height <= std::max(tallest, 1))
        return;
    geometry.sections.append(SurfaceSection{QString::fromLatin1(kUnassignedRunId), QString(),
                                            wide::saturate(std::max<std::int64_t>(remaining, 0)), height});
}
