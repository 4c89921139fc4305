#include "modules/outputs/models/SurfaceOutput.h"

#include <QJsonObject>

std::optional<QSize> SurfaceOutput::nativeRaster() const
{
    if (!fold)
        return std::nullopt;
    const QSize size = rasterFor(geometry, *fold);
    if (size.width() < 1 || size.height() < 1)
        return std::nullopt;
    return size;
}

std::unique_ptr<PhysicalOutput> SurfaceOutput::clone() const
{
    return std::make_unique<SurfaceOutput>(*this);
}

void SurfaceOutput::writeExtra(QJsonObject &json) const
{
    QJsonObject surface{{QStringLiteral("parameterisation"), parameterisation},
                        {QStringLiteral("geometry"), geometry.toJson()}};
    if (fold)
        surface.insert(QStringLiteral("fold"), fold->toJson());
    json.insert(QStringLiteral("surface"), surface);
}

void SurfaceOutput::readExtra(const QJsonObject &json)
{
    const QJsonObject surface = json.value(QLatin1String("surface")).toObject();
    parameterisation = surface.value(QLatin1String("parameterisation")).toInt(0);
    geometry = SurfaceGeometry::fromJson(surface.value(QLatin1String("geometry")).toObject());
    if (surface.contains(QLatin1String("fold")))
        fold = SurfaceMapping::fromJson(surface.value(QLatin1String("fold")).toObject());
}

bool SurfaceOutput::equalsExtra(const PhysicalOutput &other) const
{
    const auto &surface = static_cast<const SurfaceOutput &>(other);
    return parameterisation == surface.parameterisation && geometry == surface.geometry && fold == surface.fold;
}
