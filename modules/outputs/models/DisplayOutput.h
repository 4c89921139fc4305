#pragma once

#include "modules/outputs/models/PhysicalOutput.h"

#include <QPoint>

// A display screen. Its address is the screen's identity; raster, rate and
// position are what the screen last reported.
class DisplayOutput final : public PhysicalOutput
{
public:
    DisplayOutput() = default;

    OutputKind kind() const override { return OutputKind::Display; }
    int ports() const override { return 0; }
    std::optional<QSize> nativeRaster() const override { return raster; }
    std::optional<clk::Rational> nativeRate() const override { return rate; }
    std::unique_ptr<PhysicalOutput> clone() const override;
    void writeExtra(QJsonObject &json) const override;
    void readExtra(const QJsonObject &json) override;
    bool equalsExtra(const PhysicalOutput &other) const override;

    std::optional<QSize> raster;
    std::optional<clk::Rational> rate;
    QPoint pos;
};
