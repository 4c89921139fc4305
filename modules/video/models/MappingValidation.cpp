#include "modules/video/models/MappingValidation.h"

#include <algorithm>

namespace {

// The role of the section holding cabinet number `cabinet` + 1; "no section"
// when it has no role or lies beyond the sections.
QString roleAfter(const SurfaceGeometry &geometry, int cabinet)
{
    qint64 total = 0;
    for (const SurfaceSection &section : geometry.sections) {
        total += section.tilesWide;
        if (total > cabinet)
            return section.role.isEmpty() ? QStringLiteral("no section") : section.role;
    }
    return QStringLiteral("no section");
}

} // namespace

QList<MappingIssue> validateMapping(const SurfaceGeometry &geometry, const SurfaceMapping &fold, int maxTextureSize)
{
    QList<MappingIssue> issues;
    if (mappingQuads(geometry, fold).isEmpty())
        return issues;

    const int length = geometry.lengthCabinets();
    const int stripWidth = geometry.resolution().width();
    // Both factors are at most 512 once read; in 64 bits all the same, the
    // fold may come from an editor that does not clamp.
    const qint64 capacity = qint64{fold.cabinetsPerRow} * fold.rows;

    if (capacity < length) {
        issues.append({MappingIssue::Error,
                       QStringLiteral("The fold holds %1 of %2 cabinets \u2014 cabinets %3\u2013%4 (%5) do not show. "
                                      "Add a row or widen the rows.")
                           .arg(capacity)
                           .arg(length)
                           .arg(capacity + 1)
                           .arg(length)
                           .arg(roleAfter(geometry, int(capacity)))});
    }

    if (maxTextureSize > 0 && stripWidth > maxTextureSize) {
        issues.append({MappingIssue::Error,
                       QStringLiteral("Full-width content on this surface needs a %1 px texture; this machine's "
                                      "maximum is %2 px.")
                           .arg(stripWidth)
                           .arg(maxTextureSize)});
    }

    if (fold.rasterW > 0 && fold.rasterH > 0) {
        const QSize extent = foldExtent(geometry, fold);
        bool tooSmall = false;
        if (extent.width() > fold.rasterW) {
            tooSmall = true;
            issues.append({MappingIssue::Error, QStringLiteral("The bands need %1 px of width; the resolution is set "
                                                               "to %2 px.")
                                                    .arg(extent.width())
                                                    .arg(fold.rasterW)});
        }
        if (extent.height() > fold.rasterH) {
            tooSmall = true;
            issues.append({MappingIssue::Error, QStringLiteral("The rows need %1 px of height; the resolution is set "
                                                               "to %2 px.")
                                                    .arg(extent.height())
                                                    .arg(fold.rasterH)});
        }
        if (!tooSmall && extent != QSize(fold.rasterW, fold.rasterH)) {
            issues.append({MappingIssue::Info,
                           QStringLiteral("The card raster is larger than the fold needs: %1 \u00d7 %2 of %3 \u00d7 %4 "
                                          "is used, the rest stays black.")
                               .arg(extent.width())
                               .arg(extent.height())
                               .arg(fold.rasterW)
                               .arg(fold.rasterH)});
        }
    }

    std::stable_sort(issues.begin(), issues.end(),
                     [](const MappingIssue &a, const MappingIssue &b) { return a.severity < b.severity; });
    return issues;
}

QList<MappingCheckCell> mappingCheckCells(const SurfaceGeometry &geometry, const SurfaceMapping &fold)
{
    QList<MappingCheckCell> cells;
    const QList<MappingQuad> quads = mappingQuads(geometry, fold);
    const int cabinetW = geometry.cabinet.pixelW;
    if (quads.isEmpty() || cabinetW <= 0)
        return cells;
    cells.reserve(std::max(0, geometry.lengthCabinets()));
    int ordinal = 1;
    for (const MappingQuad &quad : quads) {
        const int perBand = quad.source.width() / cabinetW;
        for (int j = 0; j < perBand; ++j) {
            cells.append({QRect(quad.target.x() + j * cabinetW, quad.target.y(), cabinetW, quad.target.height()),
                          ordinal++, quad.row});
        }
    }
    return cells;
}
