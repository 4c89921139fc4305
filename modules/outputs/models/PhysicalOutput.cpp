#include "modules/outputs/models/PhysicalOutput.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>

std::int64_t latencyOffsetFromDouble(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double bound = double(kMaxLatencyOffsetNs);
    return static_cast<std::int64_t>(std::trunc(std::clamp(value, -bound, bound)));
}

PhysicalOutput::~PhysicalOutput() = default;

std::optional<QSize> PhysicalOutput::nativeRaster() const
{
    return std::nullopt;
}

std::optional<clk::Rational> PhysicalOutput::nativeRate() const
{
    return std::nullopt;
}

QJsonObject PhysicalOutput::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("outputId"), outputId);
    json.insert(QStringLiteral("label"), label);
    json.insert(QStringLiteral("kind"), static_cast<int>(kind()));
    json.insert(QStringLiteral("address"), address);
    json.insert(QStringLiteral("latencyOffsetNs"), static_cast<double>(latencyOffsetNs));
    json.insert(QStringLiteral("syncGroupId"), syncGroupId);
    writeExtra(json);
    return json;
}

bool PhysicalOutput::sameAs(const PhysicalOutput &other) const
{
    return kind() == other.kind() && outputId == other.outputId && label == other.label
           && address == other.address && present == other.present && latencyOffsetNs == other.latencyOffsetNs
           && syncGroupId == other.syncGroupId && equalsExtra(other);
}
