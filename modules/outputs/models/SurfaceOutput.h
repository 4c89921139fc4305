#pragma once

#include "modules/outputs/models/PhysicalOutput.h"
#include "modules/outputs/models/SurfaceGeometry.h"
#include "modules/outputs/models/SurfaceMapping.h"

// An LED surface: a strip of cabinets shown on a screen output, optionally
// folded onto a sending card's raster.
class SurfaceOutput final : public PhysicalOutput
{
public:
    SurfaceOutput() = default;

    OutputKind kind() const override { return OutputKind::Surface; }
    int ports() const override { return 0; }
    // The folded raster; none without a fold or when the fold covers nothing.
    std::optional<QSize> nativeRaster() const override;
    std::unique_ptr<PhysicalOutput> clone() const override;
    void writeExtra(QJsonObject &json) const override;
    void readExtra(const QJsonObject &json) override;
    bool equalsExtra(const PhysicalOutput &other) const override;

    // 0 LED wall, 1 LED perimeter.
    int parameterisation = 0;
    SurfaceGeometry geometry;
    std::optional<SurfaceMapping> fold;
};
