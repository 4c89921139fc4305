#include "modules/outputs/models/SurfaceGeometry.h"

#include "modules/outputs/models/WideMeasure.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>

using wide::fitsInt;
using wide::saturate;

namespace {

std::int64_t widthBefore(const QList<SurfaceSection> &sections, int index)
{
    std::int64_t sum = 0;
    for (int i = 0; i < index; ++i)
        sum += sections.at(i).tilesWide;
    return sum;
}

} // namespace

bool SurfaceGeometry::isCabinetConfigured() const
{
    return cabinet.pixelW >= 1 && cabinet.pixelH >= 1 && !sections.isEmpty();
}

QSize SurfaceGeometry::resolution() const
{
    if (cabinet.pixelW <= 0 || cabinet.pixelH <= 0 || sections.isEmpty())
        return QSize(-1, -1);
    std::int64_t tallest = 0;
    for (const SurfaceSection &section : sections)
        tallest = std::max<std::int64_t>(tallest, section.tilesHigh);
    const std::int64_t width = std::int64_t{cabinet.pixelW} * widthBefore(sections, int(sections.size()));
    const std::int64_t height = std::int64_t{cabinet.pixelH} * tallest;
    if (!fitsInt(width) || !fitsInt(height))
        return QSize(-1, -1);
    return QSize(int(width), int(height));
}

int SurfaceGeometry::lengthCabinets() const
{
    return saturate(widthBefore(sections, int(sections.size())));
}

QRect SurfaceGeometry::sectionRectPx(int index) const
{
    if (cabinet.pixelW < 1 || cabinet.pixelH < 1 || index < 0 || index >= sections.size()
        || sections.at(index).tilesWide < 1)
        return QRect();
    const SurfaceSection &section = sections.at(index);
    const std::int64_t x = std::int64_t{cabinet.pixelW} * widthBefore(sections, index);
    const std::int64_t width = std::int64_t{cabinet.pixelW} * section.tilesWide;
    const std::int64_t height = std::int64_t{cabinet.pixelH} * section.tilesHigh;
    // The right edge must fit too, or the rectangle's far corner wraps.
    if (!fitsInt(x + width) || !fitsInt(height))
        return QRect();
    return QRect(int(x), 0, int(width), int(height));
}

int SurfaceGeometry::sectionOriginCabinets(int index) const
{
    if (index <= 0 || index >= sections.size())
        return 0;
    return saturate(widthBefore(sections, index));
}

double SurfaceGeometry::lengthMm() const
{
    return cabinet.pitchMm * double(std::int64_t{lengthCabinets()} * cabinet.pixelW);
}

double SurfaceGeometry::sectionOriginMm(int index) const
{
    return cabinet.pitchMm * double(std::int64_t{sectionOriginCabinets(index)} * cabinet.pixelW);
}

int SurfaceGeometry::indexOfId(const QString &id) const
{
    if (id.isEmpty())
        return -1;
    for (int i = 0; i < sections.size(); ++i) {
        if (sections.at(i).id == id)
            return i;
    }
    return -1;
}

int SurfaceGeometry::indexOfRole(const QString &role) const
{
    for (int i = 0; i < sections.size(); ++i) {
        if (sections.at(i).role == role)
            return i;
    }
    return -1;
}

QJsonObject SurfaceGeometry::toJson() const
{
    QJsonArray array;
    for (const SurfaceSection &section : sections)
        array.append(section.toJson());
    return {{QStringLiteral("cabinet"), cabinet.toJson()}, {QStringLiteral("sections"), array}};
}

SurfaceGeometry SurfaceGeometry::fromJson(const QJsonObject &json)
{
    SurfaceGeometry geometry;
    geometry.cabinet = Cabinet::fromJson(json.value(QLatin1String("cabinet")).toObject());
    const QJsonArray array = json.value(QLatin1String("sections")).toArray();
    for (const QJsonValue &value : array)
        geometry.sections.append(SurfaceSection::fromJson(value.toObject()));
    return geometry;
}
